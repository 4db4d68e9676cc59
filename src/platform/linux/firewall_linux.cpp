/*
 * Installs, removes and inspects a firewall table by running the nft program as a child process.
 * apply and remove send a script through its standard input, while status asks for a listing and
 * reduces it to rule lines. All three go through run_nft, which collects the exit code and output,
 * and judge, which turns them into an outcome. No state is kept between calls: the answer comes
 * from nft each time.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/firewall.h"
#include "platform/linux/nft_ruleset.h"

extern char** environ;

namespace korvi::platform {

namespace {

// nft lives in sbin, which a desktop user's PATH often lacks.
std::string find_nft() {
  // With PATH set to "/usr/bin" this tries /usr/bin/nft, /usr/sbin/nft and /sbin/nft in turn.
  // Without PATH the text starts with a colon, and that empty first entry is skipped.
  std::string dirs;
  if (const char* path = std::getenv("PATH")) dirs = path;
  dirs += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/nft";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// exit_code stays -1 when nothing was started, and is also -1 when a signal ended nft.
struct NftRun {
  bool started = false;
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs nft with args, input on its standard input; no shell.
NftRun run_nft(const std::vector<std::string>& args, const std::string& input) {
  NftRun run;
  const std::string nft = find_nft();
  if (nft.empty()) return run;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return run;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends are close-on-exec, but the copies made by dup2 are not, so nft keeps just
  // descriptors 0, 1 and 2 from these pipes.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argv_text = {nft};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, nft.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent has closed its copy of the output's write end by now; while that stayed open, the
  // read loop below would never see end of file.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return run;
  }
  run.started = true;
  // A dead nft must not end this process through SIGPIPE.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  std::size_t written = 0;
  while (written < input.size()) {
    ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A failed write only ends the sending; nft's output and exit code still tell what went wrong.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on past the limit so that nft never blocks on a full pipe; the surplus is
    // dropped. The size is checked before the append, so output can reach 262143 + 4096 = 266239
    // bytes.
    if (run.output.size() < 256 * 1024) run.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > 200) line.resize(200);
  return line;
}

// Any run that did not start counts as missing_tool. After a non-zero exit the message text
// decides between denied and other.
FirewallOutcome judge(const NftRun& run) {
  if (!run.started) return {FirewallFailure::missing_tool, "nft"};
  if (run.exit_code == 0) return {};
  if (run.output.find("Operation not permitted") != std::string::npos ||
      run.output.find("Permission denied") != std::string::npos)
    return {FirewallFailure::denied, first_line(run.output)};
  return {FirewallFailure::other, first_line(run.output)};
}

class NftFirewall final : public Firewall {
 public:
  FirewallOutcome apply(const FirewallPlan& plan) override {
    // A host may give several addresses, and each becomes an endpoint with that node's port: hosts
    // with two and one addresses make three endpoints. One host without addresses ends the call
    // before nft runs, so the current rules stay as they were.
    std::vector<NftEndpoint> endpoints;
    for (const auto& node : plan.nodes) {
      std::string error;
      auto addresses = numeric_addresses(node.host, &error);
      if (addresses.empty()) return {FirewallFailure::bad_target, node.host + ": " + error};
      for (auto& a : addresses) endpoints.push_back({std::move(a), node.port});
    }
    std::string error;
    auto text = nft_ruleset(endpoints, plan.lan, &error);
    if (!text) return {FirewallFailure::bad_target, error};
    return judge(run_nft({"-f", "-"}, *text));
  }

  FirewallOutcome remove() override { return judge(run_nft({"-f", "-"}, nft_removal())); }

  FirewallStatus status() override {
    FirewallStatus s;
    NftRun run = run_nft({"list", "table", NFT_FAMILY, NFT_TABLE}, {});
    // A missing table is a normal answer: present stays false and no error is set. This has to
    // come before judge, which would call it a failure.
    if (run.started && run.exit_code != 0 &&
        run.output.find("No such file or directory") != std::string::npos)
      return s;
    s.error = judge(run);
    if (!s.error.ok()) return s;
    s.present = true;
    std::size_t start = 0;
    while (start < run.output.size()) {
      std::size_t end = run.output.find('\n', start);
      if (end == std::string::npos) end = run.output.size();
      std::string line = run.output.substr(start, end - start);
      start = end + 1;
      // For a line of blanks the search gives npos, so the erase empties it and the next check
      // skips it.
      line.erase(0, line.find_first_not_of(" \t"));
      // Drops the lines that only give structure, so "chain output {" and "}" are not listed as
      // rules.
      if (line.empty() || line == "}" || line.rfind("table ", 0) == 0 || line.rfind("chain ", 0) == 0)
        continue;
      s.rules.push_back(line);
    }
    return s;
  }
};

}  // namespace

// The single instance is built on the first call and shared by all callers.
Firewall& default_firewall() {
  static NftFirewall firewall;
  return firewall;
}

}  // namespace korvi::platform
