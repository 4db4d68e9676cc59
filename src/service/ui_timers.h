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

// Timers kept by due time and run by whoever drives them; the drivers differ only in their clock.
class DueTimers : public UiTimers {
 public:
  TimerId after(int delay_ms, std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    TimerId id = ++last_id_;
    pending_[id] = Entry{clock_ms() + (delay_ms < 0 ? 0 : delay_ms), std::move(callback)};
    return id;
  }
  void cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

 protected:
  // Where after() counts from; called with mutex_ held.
  virtual long long clock_ms() const = 0;
  // Called with mutex_ held as a timer due at at_ms is about to run.
  virtual void reached(long long at_ms) { (void)at_ms; }

  // Runs every timer due by until_ms, earliest first (equal times in the order they were set),
  // including those that callbacks set on the way. A failing callback does not stop the rest.
  // Returns how many ran.
  int run_until(long long until_ms) {
    int ran = 0;
    while (true) {
      std::function<void()> cb;
      {
        std::lock_guard lock(mutex_);
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
          if (it->second.at <= until_ms && (due == pending_.end() || it->second.at < due->second.at))
            due = it;
        }
        if (due == pending_.end()) return ran;
        reached(due->second.at);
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

  mutable std::mutex mutex_;

 private:
  struct Entry {
    long long at;
    std::function<void()> callback;
  };
  std::map<TimerId, Entry> pending_;
  TimerId last_id_ = 0;
};

// Timers driven by an explicit clock: advance() runs what has come due, in order. Used by the
// tests and by loops that have no event loop of their own.
class ManualUiTimers final : public DueTimers {
 public:
  // Moves the clock forward, running each timer that comes due (earliest first, the clock at its
  // due time while it runs).
  void advance(long long ms) {
    long long target;
    {
      std::lock_guard lock(mutex_);
      target = now_ms_ + ms;
    }
    run_until(target);
    std::lock_guard lock(mutex_);
    now_ms_ = target;
  }
  long long now_ms() const {
    std::lock_guard lock(mutex_);
    return now_ms_;
  }

 private:
  long long clock_ms() const override { return now_ms_; }
  void reached(long long at_ms) override { now_ms_ = at_ms; }

  long long now_ms_ = 0;
};

}  // namespace korvi::service
