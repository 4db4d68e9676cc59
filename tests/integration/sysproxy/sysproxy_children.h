#pragma once
// The children the store tests start: the CLI and gsettings run to their end, and a "program"
// that switches the proxy on and starts the crash watcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvi::test {

using namespace std::chrono_literals;

struct RunResult {
  int exit_code = -1;
  std::string out;
};

// Runs a program to its end and collects its standard output.
inline RunResult run(std::vector<std::string> args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  // A daemon the child leaves behind must not hold the pipe open.
  posix_spawn_file_actions_addclose(&fa, pipefd[1]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline std::string gsettings_get(const std::string& schema, const std::string& key) {
  RunResult r = run({"gsettings", "get", schema, key});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

inline bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close_paren = text.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] != 'Z';
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 8000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// The "program": a child with a pipe on its standard input, whose first output line names the
// watcher it started.
class Session {
 public:
  explicit Session(const std::filesystem::path& data_dir, std::string store = "gnome") {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string exe = SYSPROXY_SESSION_PATH, dir = data_dir.string(), cli = KORVI_CLI_PATH;
    char* argv[] = {exe.data(), dir.data(), cli.data(), store.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("ready ", 0) == 0) watcher_pid_ = std::stoi(line.substr(6));
  }
  ~Session() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (watcher_pid_ > 0 && alive(watcher_pid_)) kill(watcher_pid_, SIGKILL);
  }
  int watcher_pid() const { return watcher_pid_; }
  void end() {
    ASSERT_EQ(write(stdin_, "end\n", 4), 4);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  void kill9() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int watcher_pid_ = 0;
};

}  // namespace korvi::test
