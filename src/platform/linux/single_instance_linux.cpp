#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/single_instance.h"

namespace korvi::platform {

namespace {

namespace fs = std::filesystem;

fs::path session_lock_dir() {
  if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d) {
    std::error_code ec;
    if (fs::is_directory(d, ec)) return d;
  }
  // Without a runtime dir: a folder of our own in /tmp, per user.
  fs::path dir = fs::path("/tmp") / ("vpn_korvi-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // Someone else's folder under our name: do not put the lock there.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  return dir;
}

class FlockInstance : public SingleInstance {
 public:
  FlockInstance(std::string name, fs::path dir) : name_(std::move(name)), dir_(std::move(dir)) {}

  bool single_instance_guard() override {
    if (fd_ >= 0) return true;
    fs::path dir = dir_.empty() ? session_lock_dir() : dir_;
    if (dir.empty()) return true;
    fs::path path = dir / (name_ + ".lock");
    // Close-on-exec: a core that inherited the lock would keep it after we end.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return !busy;
    }
    fd_ = fd;  // held, and never closed, for the life of the process
    return true;
  }

 private:
  std::string name_;
  fs::path dir_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<SingleInstance> make_default_single_instance(const std::string& name,
                                                             const fs::path& lock_dir) {
  return std::make_unique<FlockInstance>(name, lock_dir);
}

}  // namespace korvi::platform
