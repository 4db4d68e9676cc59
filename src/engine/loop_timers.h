#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "service/ui_timers.h"

namespace korvi::engine {

// UI timers for a loop without a toolkit: the loop calls run_due() every pass.
class LoopTimers final : public service::UiTimers {
 public:
  TimerId after(int delay_ms, std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    TimerId id = ++last_id_;
    pending_[id] =
        Entry{Clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms), std::move(callback)};
    return id;
  }
  void cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  }
  // Runs every timer that has come due, earliest first; returns how many ran.
  int run_due() {
    int ran = 0;
    while (true) {
      std::function<void()> cb;
      {
        std::lock_guard lock(mutex_);
        auto due = pending_.end();
        const auto now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
          if (it->second.at <= now && (due == pending_.end() || it->second.at < due->second.at)) due = it;
        }
        if (due == pending_.end()) return ran;
        cb = std::move(due->second.callback);
        pending_.erase(due);
      }
      ++ran;
      try {
        cb();
      } catch (...) {
      }
    }
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point at;
    std::function<void()> callback;
  };
  mutable std::mutex mutex_;
  std::map<TimerId, Entry> pending_;
  TimerId last_id_ = 0;
};

}  // namespace korvi::engine
