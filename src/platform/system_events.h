#pragma once
#include <functional>
#include <memory>

namespace korvi::platform {

// Tells when something outside may have cut a working tunnel: the network changed (an interface,
// an address or a default route) or the machine woke from sleep. The callback runs on the
// watcher's own thread, may come in bursts, and must return quickly.
class SystemEventWatcher {
 public:
  using Callback = std::function<void()>;
  virtual ~SystemEventWatcher() = default;
  // False when the source cannot be watched here; the program then relies on its periodic checks.
  virtual bool start(Callback on_event) = 0;
  // Idempotent; once it returns the callback is not called again.
  virtual void stop() = 0;
};

std::unique_ptr<SystemEventWatcher> make_network_change_watcher();
std::unique_ptr<SystemEventWatcher> make_resume_watcher();

}  // namespace korvi::platform
