#pragma once
// What the window needs from the engine, in one narrow interface: the real program passes the
// Application behind it (ApplicationPort), the window's tests a recording fake.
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
  virtual UiQueue& ui_queue() = 0;

  // The engine's steps of the start-up order (proxy heal, orphan sweep, exit clean-up, latency
  // loop, country and IP lookups).
  virtual void startup() = 0;
  // One run of the UI pump: at most 64 queued callables, then the engine's due timers.
  virtual void pump() = 0;

  virtual void toggle_connection() = 0;  // Ctrl+Enter and the power control
  // Starts a connection unless one is up or under way (the always-on start).
  virtual void start_connecting() = 0;
  virtual void update_public_ip() = 0;  // F5

  virtual bool signed_in() = 0;
  virtual bool banned() = 0;
  virtual bool always_on() = 0;
  virtual bool has_nodes() = 0;
  virtual void refresh_account() = 0;
  virtual void cancel_account_refresh() = 0;

  // The stored window size ("1160x760"), empty when none.
  virtual std::string saved_window_size() = 0;
  // Stores the size and saves the data file; failures are ignored.
  virtual void save_window_size(const std::string& size) = 0;

  // The first step of the close: the application-closing and monitor-stop events.
  virtual void set_closing_events() = 0;
  // The engine's part of the close: teardown with the proxy restored. May throw; the window logs it.
  virtual void finish_close() = 0;
  virtual void emergency_cleanup() = 0;
};

}  // namespace korvi::ui
