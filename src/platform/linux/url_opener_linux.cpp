/*
 * Hands a URL to xdg-open through two forks and reports whether the program could be started. The
 * parent waits only for the short-lived first child, then reads the pipe: an errno value means the
 * second fork or the exec failed, end of file means neither reported an error. What xdg-open does
 * after its start is not reported.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace korvi::platform {

namespace {

// xdg-open started without a shell, in a grandchild that init adopts, so the browser neither
// becomes our zombie nor dies with us. A CLOEXEC pipe tells whether the exec itself worked.
class XdgUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + strerror(errno);
    // The argument is built before the fork, so the child need not allocate memory ahead of exec.
    std::vector<char> arg(url.begin(), url.end());
    arg.push_back('\0');
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};

    pid_t child = fork();
    if (child < 0) {
      int err = errno;
      close(fds[0]);
      close(fds[1]);
      return std::string("fork: ") + strerror(err);
    }
    if (child == 0) {
      close(fds[0]);
      setsid();
      pid_t grandchild = fork();
      if (grandchild < 0) {
        int err = errno;
        (void)!write(fds[1], &err, sizeof err);
        _exit(1);
      }
      if (grandchild == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
          // Descriptors made by dup2 do not carry the close-on-exec flag, so they stay open in
          // xdg-open.
          dup2(devnull, 0);
          dup2(devnull, 1);
          dup2(devnull, 2);
        }
        execvp(prog, argv);
        int err = errno;
        (void)!write(fds[1], &err, sizeof err);
        _exit(127);
      }
      _exit(0);
    }
    // While the parent held its own write end, the read below would never see end of file.
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
      n = read(fds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof err)) return std::string("xdg-open: ") + strerror(err);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_default_url_opener() {
  return std::make_unique<XdgUrlOpener>();
}

}  // namespace korvi::platform
