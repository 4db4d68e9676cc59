#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvi::engine {

// Ends the process if the close does not finish in time. Disarmed (and its thread joined) when it
// is destroyed, which is the close finishing.
class CloseWatchdog {
 public:
  CloseWatchdog(double seconds, int exit_code, std::function<void(int)> exit_process)
      : thread_([this, seconds, exit_code, exit_process = std::move(exit_process)] {
          std::unique_lock lock(mutex_);
          const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
          if (!cv_.wait_until(lock, until, [this] { return disarmed_; }) && exit_process)
            exit_process(exit_code);
        }) {}
  ~CloseWatchdog() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  CloseWatchdog(const CloseWatchdog&) = delete;
  CloseWatchdog& operator=(const CloseWatchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;  // last: it starts once the rest is built
};

}  // namespace korvi::engine
