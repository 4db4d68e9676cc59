#pragma once
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

namespace korvi::test {

// Lowers this process's file size limit to bytes while it lives, so that a write past it fails
// (EFBIG), also for root. The signal such a write raises is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = std::min(bytes, old_.rlim_max);
    active_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    if (old_handler_ != SIG_ERR) ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_ERR;
  bool active_ = false;
};

}  // namespace korvi::test
