#pragma once
// What the window needs from the engine, in one narrow interface: the real program passes the
// Application behind it (ApplicationPort), the window's own tests a recording fake.
#include <optional>
#include <string>

#include "app/ui_queue.h"

namespace korvi::engine {
class Application;
}

namespace korvi::ui {

class EnginePort {
 public:
  virtual ~EnginePort() = default;

  // The composition root the pages use; absent for a test engine that has none.
  virtual engine::Application* application() = 0;
  virtual app::UiQueue& ui_queue() = 0;

  // The engine's steps of the start-up order (proxy heal, orphan sweep, exit clean-up, latency
  // loop, lookups, active node info, account state).
  virtual void startup() = 0;
  // The always-on start; its delayed steps reach the window through the displays.
  virtual void schedule_always_on_start() = 0;
  // At most 64 queued callables (the UI pump).
  virtual void drain_ui() = 0;
  // The engine's timers that have come due; they run from the start, the pump or not.
  virtual void run_timers() = 0;

  virtual void toggle_connection() = 0;  // Ctrl+Enter and the power control
  virtual void update_public_ip() = 0;   // F5
  virtual bool signed_in() = 0;

  // The stored window size ("1160x760"), absent when none.
  virtual std::optional<std::string> saved_window_size() = 0;
  // The engine's part of the close, in order: the closing events, loops stopped, the account
  // refresh cancelled, the size stored, the watchdog armed, the teardown with the proxy restored.
  virtual void finish_close(const std::string& window_size) = 0;
  virtual void emergency_cleanup() = 0;
};

}  // namespace korvi::ui
