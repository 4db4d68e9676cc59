#pragma once
// Another user of this machine, for tests of what the program must leave alone: a system user of
// the tests' own, created on first use.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace korvi::test {

// Absent without the rights to create it.
inline std::optional<passwd> other_user() {
  const char* name = "korvi-test-other";
  if (!::getpwnam(name) && ::geteuid() == 0)
    (void)!std::system(
        "useradd --system --no-create-home --shell /usr/sbin/nologin korvi-test-other "
        ">/dev/null 2>&1");
  // A parallel run may have created it meanwhile: only the result counts.
  if (const passwd* pw = ::getpwnam(name)) return *pw;
  return std::nullopt;
}

// argv run as `user` (setpriv, no supplementary groups), standard output to the null device;
// killed and reaped when the object goes.
class ProcessAs {
 public:
  ProcessAs(const passwd& user, std::vector<std::string> argv) {
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.pw_uid),
                                     "--regid=" + std::to_string(user.pw_gid), "--clear-groups"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &quiet, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~ProcessAs() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ProcessAs(const ProcessAs&) = delete;
  ProcessAs& operator=(const ProcessAs&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace korvi::test
