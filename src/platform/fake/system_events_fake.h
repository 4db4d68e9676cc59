#pragma once
#include <mutex>

#include "platform/system_events.h"

namespace korvi::platform {

// A watcher the test fires by hand.
class FakeSystemEventWatcher final : public SystemEventWatcher {
 public:
  bool start(Callback on_event) override {
    std::lock_guard lock(mutex_);
    callback_ = std::move(on_event);
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
  }
  void fire() {
    std::lock_guard lock(mutex_);
    if (callback_) callback_();
  }
  bool started() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
  }

 private:
  std::mutex mutex_;
  Callback callback_;
};

}  // namespace korvi::platform
