#pragma once
// What the window needs from the engine, in one narrow interface: the real program passes the
// Application behind it (ApplicationPort), the window's own tests a recording fake. Everything the
// window reads comes back as a copy; it never holds the engine's state or its locks.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_queue.h"
#include "engine/application.h"
#include "engine/node_view.h"
#include "engine/probes.h"
#include "engine/real_delay.h"
#include "engine/subscriptions.h"
#include "nodes/node_import.h"
#include "nodes/node_store.h"
#include "nodes/server_node.h"
#include "nodes/settings.h"
#include "nodes/subscription_record.h"
#include "service/account_view.h"

namespace korvi::ui {

class ConnectionSource;

class EnginePort {
 public:
  virtual ~EnginePort() = default;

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

  // ---- Servers page: the node view and what the page does with it ----
  using NodeVisitor = std::function<void(int, const nodes::ServerNode&)>;
  using SubscriptionDone = std::function<void(const engine::SubscriptionOutcome&)>;
  virtual engine::NodeViewState node_view_state() = 0;
  // Under the engine's lock: the visitor must not call back into the engine.
  virtual void read_nodes(const NodeVisitor& each) = 0;
  virtual void read_nodes(const std::vector<int>& indices, const NodeVisitor& each) = 0;
  virtual std::vector<engine::NodeLive> node_live(const std::vector<std::string>& keys) = 0;
  virtual std::optional<std::string> node_share_link(int index) = 0;
  virtual void select_node(int index) = 0;
  virtual void delete_node(int index) = 0;
  virtual void set_auto_node(bool enabled) = 0;
  virtual void ping_all() = 0;
  virtual nodes::ImportOutcome import_text(std::string_view text) = 0;  // measuring is left to the page
  // The same read on a worker, done on the UI thread; false while one runs.
  virtual bool import_text_in_background(std::string text,
                                         std::function<void(const nodes::ImportOutcome&)> done) = 0;
  virtual bool subscribe(const std::string& url, SubscriptionDone done) = 0;
  virtual bool refresh_subscriptions(SubscriptionDone done) = 0;
  virtual bool subscriptions_running() = 0;
  virtual bool has_subscriptions() = 0;
  virtual std::vector<nodes::UnreadableSubscription> unreadable_subscriptions() = 0;
  virtual nodes::UnreadableRemoval remove_unreadable_subscriptions() = 0;
  virtual std::optional<std::string> import_dir() = 0;
  virtual void remember_import_dir(const std::string& dir) = 0;  // a failed save says nothing
  virtual bool measure_real_delay(
      const std::vector<int>& indices,
      std::function<void(const std::string& key, const engine::RealDelayResult&)> shown,
      std::function<void()> done) = 0;
  virtual bool real_delay_running() = 0;
  // work on a worker, then done on the UI thread unless the program began to close meanwhile.
  virtual void run_in_background(std::function<void()> work, std::function<void()> done) = 0;
  // ---- end of the servers page ----
};

}  // namespace korvi::ui
