#pragma once
// What the window needs from the engine, in one narrow interface: the real program passes the
// Application behind it (ApplicationPort), the window's own tests a recording fake. Everything the
// window reads comes back as a copy; it never holds the engine's state or its locks.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/ui_queue.h"
#include "engine/application.h"
#include "engine/probes.h"
#include "nodes/settings.h"
#include "service/account_view.h"

namespace korvi::ui {

class ConnectionSource;

class EnginePort {
 public:
  virtual ~EnginePort() = default;

  // The composition root; still used by the servers page until it has its own operations here.
  virtual engine::Application* application() = 0;
  virtual app::UiQueue& ui_queue() = 0;

  // ---- Start, pump and close ----
  // The engine's steps of the start-up order (proxy heal, orphan sweep, exit clean-up, latency
  // loop, lookups, active node info, account state).
  virtual void startup() = 0;
  // The always-on start; its delayed steps reach the window through the displays.
  virtual void schedule_always_on_start() = 0;
  // At most 64 queued callables (the UI pump).
  virtual void drain_ui() = 0;
  // The engine's timers that have come due; they run from the start, the pump or not.
  virtual void run_timers() = 0;
  // The stored window size ("1160x760"), absent when none.
  virtual std::optional<std::string> saved_window_size() = 0;
  // The engine's part of the close, in order: the closing events, loops stopped, the account
  // refresh cancelled, the size stored, the watchdog armed, the teardown with the proxy restored.
  virtual void finish_close(const std::string& window_size) = 0;
  virtual void emergency_cleanup() = 0;
  // After the splash: the start-up usage event and the update check that only speaks when it
  // finds something.
  virtual void post_usage_event(const std::string& kind) = 0;
  virtual void silent_update_check() = 0;

  // ---- Connection ----
  virtual void toggle_connection() = 0;  // Ctrl+Enter and the power control
  virtual void update_public_ip() = 0;   // F5
  virtual void repair_network() = 0;
  // Connected, connecting and the country line at one moment (the tray).
  virtual engine::StatusView status() = 0;
  // What the home page's connection display reads and the actions it passes on.
  virtual ConnectionSource& connection_source() = 0;
  // The download rate of the last 60 seconds, oldest first (the statistics page's graph).
  virtual std::deque<double> speed_history() = 0;

  // ---- Account ----
  virtual bool signed_in() = 0;
  // The form's texts as typed; the session checks them and shows the outcome on the account display.
  virtual void sign_in(const std::string& login, const std::string& password) = 0;
  virtual void sign_out() = 0;
  virtual void refresh_account() = 0;      // the account's status from the service
  virtual void refresh_status_line() = 0;  // the account-and-VIP line
  virtual void open_account_page() = 0;
  virtual void open_register_page() = 0;
  virtual service::AccountCard account_card() = 0;
  virtual std::string device_id() = 0;

  // ---- Settings ----
  virtual nodes::Switches switches() = 0;
  // Every switch stored, the file saved, autostart following always-on; the save's failure text.
  virtual std::optional<std::string> change_switches(const nodes::Switches& switches) = 0;

  // ---- Diagnostics and updates ----
  // The tunnel check on a worker; done runs on the UI thread. False (nothing started) while one runs.
  virtual bool check_tunnel(std::function<void(const engine::TunnelCheckResult&)> done) = 0;
  virtual bool tunnel_check_running() = 0;
  virtual void press_update_button() = 0;  // the manual check, or the download once one was found
};

}  // namespace korvi::ui
