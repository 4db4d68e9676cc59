/*
 * Flushes the system's DNS cache by running an external command and waiting for it to end. The
 * default factory searches fixed directories and then PATH for the tool, and hands the path it
 * found, or an empty string, to the command object. An empty path turns flushing into a no-op, so
 * callers need no separate check for a missing tool. Failures to start the command and its exit
 * status are not reported.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dns.h"

extern char** environ;

namespace korvi::platform {

namespace {

namespace fs = std::filesystem;

class CommandDnsCache : public DnsCache {
 public:
  CommandDnsCache(std::string program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}

  void flush_dns() override {
    if (program_.empty()) return;
    // These pointers refer to the member strings, which stay unmodified until the spawn returns.
    // The default object yields a found path, "flush-caches" and the closing null that exec
    // requires.
    std::vector<char*> argv;
    argv.push_back(program_.data());
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, which is why the lookup below produces a full path.
    int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    int status = 0;
    // Blocks until the command ends and reaps it, so no zombie stays behind; a signal only
    // restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  std::string program_;
  std::vector<std::string> args_;
};

// resolvectl from the usual places or PATH; empty when it is not installed.
std::string find_resolvectl() {
  std::vector<fs::path> dirs = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    std::size_t start = 0;
    // With "/a::/b", start goes 0, 3, 4, 7: "/a" and "/b" are added and the empty middle entry is
    // skipped.
    while (start <= p.size()) {
      std::size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      if (end > start) dirs.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& d : dirs) {
    fs::path candidate = d / "resolvectl";
    // Relative PATH entries are passed over, so the current directory never decides which program
    // runs.
    if (d.is_absolute() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

}  // namespace

std::unique_ptr<DnsCache> make_command_dns_cache(std::string program, std::vector<std::string> args) {
  return std::make_unique<CommandDnsCache>(std::move(program), std::move(args));
}

std::unique_ptr<DnsCache> make_default_dns_cache() {
  return make_command_dns_cache(find_resolvectl(), {"flush-caches"});
}

}  // namespace korvi::platform
