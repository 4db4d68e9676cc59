#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvi::app {

// Manual-reset event: stays raised until cleared; waits return early when it is raised.
class Event {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    cv_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    raised_ = false;
  }
  bool is_set() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  // True when the event was raised within the timeout.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return raised_; });
  }
  bool wait_for_seconds(double seconds) const { return wait_for(std::chrono::duration<double>(seconds)); }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

}  // namespace korvi::app
