#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ui_queue.h"

namespace korvi::service {

// Lets detached workers hand results to the UI queue without outliving their owner: the owner
// closes the gate when it goes, after which posts and already queued callbacks do nothing.
class WorkerGate {
 public:
  explicit WorkerGate(app::UiQueue& ui) : ui_(&ui) {}
  void close() {
    std::lock_guard lock(mutex_);
    ui_ = nullptr;
  }
  bool open() const {
    std::lock_guard lock(mutex_);
    return ui_ != nullptr;
  }
  // Posts fn to the UI queue; it runs only if the gate is still open then.
  static void post(const std::shared_ptr<WorkerGate>& gate, std::function<void()> fn) {
    std::lock_guard lock(gate->mutex_);
    if (!gate->ui_) return;
    gate->ui_->post([gate, fn = std::move(fn)] {
      if (gate->open()) fn();
    });
  }

 private:
  mutable std::mutex mutex_;
  app::UiQueue* ui_;
};

// Runs work on a detached thread, counted in in_flight while it runs; a failure stays inside it.
// False when no thread could be started (the work does not run).
inline bool start_detached(const std::shared_ptr<std::atomic<int>>& in_flight, std::function<void()> work) {
  in_flight->fetch_add(1);
  try {
    std::thread([work = std::move(work), in_flight] {
      try {
        work();
      } catch (...) {
      }
      in_flight->fetch_sub(1);
    }).detach();
  } catch (const std::exception&) {
    in_flight->fetch_sub(1);
    return false;
  }
  return true;
}

}  // namespace korvi::service
