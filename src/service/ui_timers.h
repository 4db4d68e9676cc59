#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace korvi::service {

// One-shot timers whose callbacks run on the UI thread (the window's event loop, or the CLI's
// main loop).
class UiTimers {
 public:
  using TimerId = std::uint64_t;
  virtual ~UiTimers() = default;
  virtual TimerId after(int delay_ms, std::function<void()> callback) = 0;
  // A timer that already fired or was cancelled is ignored.
  virtual void cancel(TimerId id) = 0;
};

// Timers driven by an explicit clock: advance() runs what has come due, in order. Used by the
// tests and by loops that have no event loop of their own.
class ManualUiTimers final : public UiTimers {
 public:
  TimerId after(int delay_ms, std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    TimerId id = ++last_id_;
    pending_[id] = Entry{now_ms_ + (delay_ms < 0 ? 0 : delay_ms), std::move(callback)};
    return id;
  }
  void cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  }
  // Moves the clock forward, running each timer that comes due (earliest first).
  void advance(long long ms) {
    long long target;
    {
      std::lock_guard lock(mutex_);
      target = now_ms_ + ms;
    }
    while (true) {
      std::function<void()> cb;
      {
        std::lock_guard lock(mutex_);
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
          if (it->second.at <= target && (due == pending_.end() || it->second.at < due->second.at)) due = it;
        }
        if (due == pending_.end()) {
          now_ms_ = target;
          return;
        }
        now_ms_ = due->second.at;
        cb = std::move(due->second.callback);
        pending_.erase(due);
      }
      cb();
    }
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  long long now_ms() const {
    std::lock_guard lock(mutex_);
    return now_ms_;
  }

 private:
  struct Entry {
    long long at;
    std::function<void()> callback;
  };
  mutable std::mutex mutex_;
  std::map<TimerId, Entry> pending_;
  TimerId last_id_ = 0;
  long long now_ms_ = 0;
};

}  // namespace korvi::service
