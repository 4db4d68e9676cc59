#pragma once
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "app/log.h"

namespace korvi::app {

// Callables posted by background threads for the UI thread (or the CLI's main loop) to run.
class UiQueue {
 public:
  using Callback = std::function<void()>;

  void post(Callback cb) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(cb));
  }
  // Runs at most max callbacks in posting order; returns how many ran. A throwing callback is
  // logged and the next one still runs.
  std::size_t drain(std::size_t max = 64) {
    std::size_t ran = 0;
    while (ran < max) {
      Callback cb;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) break;
        cb = std::move(queue_.front());
        queue_.pop_front();
      }
      ++ran;
      try {
        cb();
      } catch (const std::exception& e) {
        log_line(std::string("UI callback error: ") + e.what());
      } catch (...) {
        log_line("UI callback error: unknown error");
      }
    }
    return ran;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Callback> queue_;
};

}  // namespace korvi::app
