#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/detached_process.h"

namespace korvi::platform {

namespace {

std::string errno_text(int e) {
  return std::system_category().message(e);
}

// What the helper processes report on the status pipe.
struct StatusRecord {
  int kind;  // 0: the watcher's pid, 1: errno of a failed fork or exec
  int value;
};

void write_record(int fd, int kind, int value) {
  StatusRecord r{kind, value};
  ssize_t ignored = write(fd, &r, sizeof r);
  (void)ignored;
}

void close_other_fds(int keep) {
  bool closed = keep <= 3 || close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0;
  if (closed && close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    if (fd != keep) close(fd);
  }
}

class LinuxDetachedChild : public DetachedChild {
 public:
  LinuxDetachedChild(int pid, int fd) : pid_(pid), fd_(fd) {}
  ~LinuxDetachedChild() override {
    if (fd_ >= 0) close(fd_);
  }
  int pid() const override { return pid_; }

  bool send_and_close(std::string_view text) override {
    if (fd_ < 0) return false;
    // A watcher that is already gone must not take the program down with SIGPIPE.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!ok) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(fd_);
    fd_ = -1;
    return ok;
  }

 private:
  int pid_;
  int fd_;
};

class LinuxDetachedLauncher : public DetachedLauncher {
 public:
  DetachedSpawnResult spawn(const std::filesystem::path& executable,
                            const std::vector<std::string>& args) override {
    DetachedSpawnResult out;
    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    std::string exe = executable.string();
    std::vector<std::string> argv_store;
    argv_store.push_back(exe);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    int data[2];
    int status[2];
    if (pipe2(data, O_CLOEXEC) != 0) {
      out.error = errno_text(errno);
      return out;
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
      out.error = errno_text(errno);
      close(data[0]);
      close(data[1]);
      return out;
    }
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

    pid_t mid = fork();
    if (mid == 0) {
      // A session of its own: no terminal signal of the program's session reaches the watcher.
      setsid();
      pid_t watcher = fork();
      if (watcher < 0) {
        write_record(status[1], 1, errno);
        _exit(1);
      }
      if (watcher > 0) {
        write_record(status[1], 0, watcher);
        _exit(0);
      }
      // The watcher: orphaned at once and adopted by init, so it is never a zombie of the program.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
      dup2(data[0], 0);
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      close_other_fds(status[1]);
      if (chdir("/") != 0) {
        // Not fatal: the watcher only keeps the old directory busy.
      }
      execv(argv[0], argv.data());
      write_record(status[1], 1, errno);
      _exit(127);
    }
    const int fork_errno = errno;
    close(data[0]);
    close(status[1]);
    if (null_fd >= 0) close(null_fd);
    if (mid < 0) {
      close(data[1]);
      close(status[0]);
      out.error = errno_text(fork_errno);
      return out;
    }
    int wstatus = 0;
    while (waitpid(mid, &wstatus, 0) < 0 && errno == EINTR) {
    }

    // Records until the exec closes the pipe: the pid, then an errno only if something failed.
    int watcher_pid = 0;
    int failure = 0;
    StatusRecord r{};
    while (true) {
      ssize_t n = read(status[0], &r, sizeof r);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof r)) break;
      if (r.kind == 0) watcher_pid = r.value;
      if (r.kind == 1) failure = r.value;
    }
    close(status[0]);
    if (failure != 0 || watcher_pid == 0) {
      close(data[1]);
      out.error = failure != 0 ? errno_text(failure) : "процесс не запустился";
      return out;
    }
    out.child = std::make_unique<LinuxDetachedChild>(watcher_pid, data[1]);
    return out;
  }
};

}  // namespace

DetachedLauncher& default_detached_launcher() {
  static LinuxDetachedLauncher launcher;
  return launcher;
}

}  // namespace korvi::platform
