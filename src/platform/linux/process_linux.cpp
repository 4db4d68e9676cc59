#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace korvi::platform {

namespace {

class LinuxOutputFile : public OutputFile {
 public:
  LinuxOutputFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~LinuxOutputFile() override { ::close(fd_); }
  const std::filesystem::path& path() const override { return path_; }
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

class LinuxChild : public ChildProcess {
 public:
  explicit LinuxChild(pid_t pid) : pid_(pid) {}
  // Collects the status if the child has already ended; a running child is neither waited for nor
  // killed.
  ~LinuxChild() override { reap(); }

  int pid() const override { return pid_; }
  bool is_running() override { return !reap(); }
  void terminate() override { signal_child(SIGTERM); }
  void kill() override { signal_child(SIGKILL); }

  // Polls with sleeps of 1, 2, 4, 8, 16 and then 32 ms, so a quick exit is noticed soon and a long
  // wait costs little. The child is tested before the clock, so a timeout of zero still makes one
  // check.
  bool wait_for(double timeout_s) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    auto step = std::chrono::milliseconds(1);
    while (true) {
      if (reap()) return true;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      std::this_thread::sleep_for(
          std::min<std::chrono::milliseconds>(step, left + std::chrono::milliseconds(1)));
      if (step < std::chrono::milliseconds(20)) step *= 2;
    }
  }

  std::optional<int> exit_code() override {
    if (!reap()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  // True once the child has exited; the pid is never signalled after it has been reaped, so a
  // reused pid cannot be hit.
  bool reap() {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
      reaped_ = true;
      // A death by signal is reported as 128 plus the signal number: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1);
    } else if (r < 0) {
      reaped_ = true;  // not our child any more
      status_ = -1;
    }
    return reaped_;
  }

  void signal_child(int sig) {
    // Shares the mutex with reap(), so the child cannot be reaped, and its pid freed, between the
    // test and the kill.
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    // The child leads its own group; the group takes helpers it started with it.
    if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
  }

  pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;
  int status_ = -1;
};

// In the child before exec: a permitted CAP_NET_ADMIN becomes inheritable and ambient, so it
// survives the exec of a core without file capabilities. Raw system calls only (async-signal-safe);
// without the right nothing changes and the core reports what it lacks.
void raise_ambient_net_admin() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  if (!(data[0].permitted & (1U << CAP_NET_ADMIN))) return;
  data[0].inheritable |= 1U << CAP_NET_ADMIN;
  if (::syscall(SYS_capset, &header, data) != 0) return;
  (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

SpawnResult fork_exec(const SpawnRequest& req) {
  SpawnResult result;
  std::string exe = req.executable.string();
  std::vector<std::string> argv_store;
  argv_store.push_back(exe);
  argv_store.insert(argv_store.end(), req.args.begin(), req.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string cwd = req.working_dir.string();

  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  int out = devnull;
  if (auto* f = dynamic_cast<LinuxOutputFile*>(req.output.get())) out = f->fd();

  int errpipe[2];
  if (::pipe2(errpipe, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    ::close(devnull);
    return result;
  }
  struct rlimit rl {};
  int max_fd = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536u)
    max_fd = static_cast<int>(rl.rlim_cur);
  const pid_t parent = ::getpid();
  const bool net_admin = req.hand_on_net_admin;

  pid_t pid = ::fork();
  if (pid < 0) {
    result.error = std::strerror(errno);
    ::close(errpipe[0]);
    ::close(errpipe[1]);
    ::close(devnull);
    return result;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    auto fail = [&](int err, int fd) {
      if (fd >= 0) {
        ssize_t ignored = ::write(fd, &err, sizeof err);
        (void)ignored;
      }
      ::_exit(127);
    };
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno, errpipe[1]);
    // The parent may have gone before the signal was armed.
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    int ep = ::fcntl(errpipe[1], F_DUPFD_CLOEXEC, 3);
    int in_fd = ::fcntl(devnull, F_DUPFD, 3);
    int out_fd = ::fcntl(out, F_DUPFD, 3);
    if (ep < 0 || in_fd < 0 || out_fd < 0) fail(errno, ep >= 0 ? ep : errpipe[1]);
    if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(out_fd, 2) < 0) fail(errno, ep);
    // Only the standard handles survive the exec.
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
      for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) fail(errno, ep);
    if (net_admin) raise_ambient_net_admin();
    ::execve(argv[0], argv.data(), environ);
    fail(errno, ep);
  }

  ::close(errpipe[1]);
  ::close(devnull);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(errpipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(errpipe[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    result.error = std::strerror(child_errno);
    return result;
  }
  result.process = std::make_shared<LinuxChild>(pid);
  return result;
}

// The parent-death signal fires when the thread that forked ends, so every child is forked by
// this one thread, which lives as long as the program.
class SpawnerThread : public ProcessSpawner {
 public:
  SpawnerThread() : thread_([this] { run(); }) {}
  ~SpawnerThread() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  SpawnResult spawn(const SpawnRequest& request) override {
    // Queueing from the spawner thread itself would wait for a job that only this thread can run.
    if (std::this_thread::get_id() == thread_.get_id()) return fork_exec(request);
    // The job lives on this stack frame and borrows the request; blocking in get() below keeps
    // both in place while the thread works.
    Job job{request, {}};
    auto done = job.promise.get_future();
    {
      std::lock_guard lock(mutex_);
      if (stop_) return SpawnResult{nullptr, "spawner stopped"};
      jobs_.push_back(&job);
    }
    cv_.notify_all();
    return done.get();
  }

 private:
  struct Job {
    const SpawnRequest& request;
    std::promise<SpawnResult> promise;
  };

  void run() {
    while (true) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // Stop takes effect once the queue is empty, so callers already waiting still get their
        // answer.
        if (jobs_.empty()) return;
        job = jobs_.front();
        jobs_.pop_front();
      }
      try {
        job->promise.set_value(fork_exec(job->request));
      } catch (const std::exception& e) {
        job->promise.set_value(SpawnResult{nullptr, e.what()});
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  bool stop_ = false;
  // Declared last so that the mutex, queue and flag exist before run() starts using them.
  std::thread thread_;
};

}  // namespace

std::shared_ptr<OutputFile> open_output_file(const std::filesystem::path& path, bool truncate,
                                             std::string* error) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  // The core's output names nodes and addresses: for the owner only, like the rest of the data
  // folder, whatever the umask. A file left readable by an earlier version is narrowed too.
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & 0700);
  return std::make_shared<LinuxOutputFile>(path, fd);
}

// The static is destroyed at exit, which joins the thread and so triggers the parent-death signal
// of children still running.
ProcessSpawner& default_process_spawner() {
  static SpawnerThread spawner;
  return spawner;
}

}  // namespace korvi::platform
