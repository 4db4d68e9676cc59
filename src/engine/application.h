#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_queue.h"
#include "engine/application_platform.h"
#include "engine/connect_engine.h"
#include "engine/displays.h"
#include "engine/kill_switch.h"
#include "engine/loop_timers.h"
#include "engine/node_view.h"
#include "engine/probes.h"
#include "engine/real_delay.h"
#include "engine/session_counters.h"
#include "engine/subscriptions.h"
#include "nodes/app_state.h"
#include "nodes/node_import.h"
#include "nodes/settings.h"
#include "service/account_view.h"
#include "service/log_follow.h"

namespace korvi::nodes {
class NodeStore;
}
namespace korvi::sysproxy {
class ProxySettings;
class ProxyWatcher;
}  // namespace korvi::sysproxy
namespace korvi {
namespace service {
class AccountSession;
class GeoLookup;
class UpdateCheck;
class UsageEvents;
class WorkerGate;
}  // namespace service
}  // namespace korvi

namespace korvi::engine {

class ListCommits;

class CoreProcesses;
class Probes;
class LatencyService;
class RealConfigBuilders;
class WatchedProxyGuard;
class RealSystemInfo;
class StateAccountGate;
class CallbackServices;
class ConnectionRelay;
class LatencyRelay;
class GeoRelay;
class CloseWatchdog;

struct ApplicationOptions {
  std::filesystem::path watcher_program;  // runs "sysproxy watch" for the crash watcher; empty: none
  std::optional<std::string> mode;        // "tun" or "proxy" for this run only
  ConnectOptions connect;                 // paths default to the data directory's files
  double close_watchdog_seconds = 3.0;
  Opener subscription_opener = direct_opener();  // subscriptions are fetched past any proxy
  double subscription_timeout_s = SUBSCRIPTION_TIMEOUT_S;
};

// The system proxy as the diagnostics show it.
enum class ProxyState { ours, foreign, off };

struct Diagnostics {
  ProxyState proxy = ProxyState::off;
  bool core_running = false;  // the Xray core exists and has not exited
  // Which cores were found, their versions, or which one is missing and where it was looked for.
  std::string proxy_core;
  std::string tun_core;
  // The proxy store is one programs at large follow; false when only this program reads it and
  // the user must point each program at the local proxy.
  bool proxy_system_wide = true;
  FirewallState firewall = FirewallState::inactive;
  std::string firewall_problem;  // why it is not active, when it failed
};

// What the tray and the status areas show of the connection, read at one moment.
struct StatusView {
  bool connected = false;
  bool connecting = false;
  std::string country;  // the active node's country line
};

// Where the always-on start stands.
enum class AlwaysOnStart {
  none,        // not asked for (setting off, or no node)
  waiting,     // the delayed steps are still to come
  started,     // the connection was started
  signed_out,  // nobody signed in: the account page and the sign-in toast instead
  banned,      // the account is blocked
};

// The program without its window: every runtime piece composed on one AppState and one platform.
// The window holds one of these; the headless client drives it from its own loop. The displays and
// the platform must outlive it: callables still queued run while it is destroyed. Every operation
// is for the UI thread (or the headless client's loop) unless it says otherwise.
class Application {
 public:
  Application(ApplicationDisplays displays, ApplicationPlatform platform, ApplicationOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The engine's steps of the start-up order: heal the proxy, sweep an orphaned core, register
  // the clean-up at exit, start the latency loop and the node country lookup, look up the public
  // IP, compute the active node's info, and bring the account's state up to date.
  void startup();
  // The always-on start: with the setting on (or forced, as the headless client's connect does) and
  // at least one node, signed in: the account status after 1.5 s and the connection after 2.4 s
  // unless the account was signed out or blocked meanwhile; signed out: the account page after
  // 0.6 s and the sign-in toast after 1.2 s.
  AlwaysOnStart schedule_always_on_start(bool forced = false);
  AlwaysOnStart always_on_start() const { return always_on_; }
  // One pass of the UI thread: queued callables, then due timers.
  void pump();
  // The engine's part of the close: loops stopped, account refresh cancelled, the window size
  // stored (when given), the watchdog armed (the process ends with exit_code if the rest of the
  // close and the destruction do not finish in time), the connection torn down.
  void finish_close(std::optional<std::string> window_size = std::nullopt, int exit_code = 0);
  void emergency_cleanup();

  // ---- Connection ----
  void toggle();  // the power control and Ctrl+Enter
  // A connect the gate held back for a sign-in is forgotten (the user went elsewhere).
  void cancel_pending_connect();
  // The log view's files (app.log and the log of the mode's core) and what they must not show.
  service::LogSources log_sources();
  void disconnect();
  void repair_network();
  bool connected() const { return state_.is_connected.load(); }
  bool connecting() const { return state_._connecting.load(); }
  // The one-second tick: timer, rates and totals since connecting.
  SessionTick tick(double now);
  const SessionCounters& counters() const { return *counters_; }
  // Nothing runs, is pending or will reconnect by itself.
  bool idle() const;

  // ---- Nodes ----
  void select_node(int index);
  void delete_node(int index);
  void set_auto_node(bool enabled);
  void ping_all();
  // Reads the text as the import box does, appends the new nodes, saves, and then measures all
  // nodes; the display gets the active node info and the node list redrawn when something was added.
  // measure false leaves the measurement to the caller: the window first lets its summary be read.
  nodes::ImportOutcome import_text(std::string_view text, bool measure = true);

  // ---- Node view (the servers page) ----
  // The count, the active position (made 0 when it lies beyond the list, as the list shows it)
  // and the flags the cards follow.
  NodeViewState node_view_state();
  // each(position, node) for every stored node, or for those of indices that exist, in the given
  // order, under the state lock: each must not call into the engine.
  void read_nodes(const std::function<void(int, const nodes::ServerNode&)>& each);
  void read_nodes(const std::vector<int>& indices,
                  const std::function<void(int, const nodes::ServerNode&)>& each);
  // Latency, failed mark and last real delay of each key, in order.
  std::vector<NodeLive> node_live(const std::vector<std::string>& keys);
  // The share link of the node at index, absent when there is none.
  std::optional<std::string> node_share_link(int index);
  // import_text(text, false) for a text too large to read within a frame: read on a worker, the
  // nodes joined to the list on the UI thread, then done(outcome) there. False while one runs.
  bool import_text_in_background(std::string text, std::function<void(const nodes::ImportOutcome&)> done);
  bool import_running() const { return *importing_; }
  // work on a worker, then done on the UI thread unless the close began meanwhile.
  void run_in_background(std::function<void()> work, std::function<void()> done);

  // ---- Subscriptions ----
  // Fetches a subscription on a worker, then on the UI thread replaces its inactive nodes with the
  // answer's, imports, remembers the address and saves; done gets the outcome with its toast. The
  // node list is redrawn and, when nodes were added, measured once the toast has been read. An
  // address already remembered is refreshed, not added twice. False (nothing started) while
  // subscriptions are being fetched, or when url is no subscription address.
  bool subscribe(const std::string& url, std::function<void(const SubscriptionOutcome&)> done);
  // Every remembered subscription, one after the other on the worker; done once for each.
  bool refresh_subscriptions(std::function<void(const SubscriptionOutcome&)> done);
  bool subscriptions_running() const { return *subscribing_; }
  std::vector<nodes::SubscriptionRecord> subscriptions() const;
  // Subscriptions whose address no longer decrypts (the key was lost), and their removal with their
  // nodes; the list and the active node's display are redrawn after a removal.
  std::vector<nodes::UnreadableSubscription> unreadable_subscriptions() const;
  nodes::UnreadableRemoval remove_unreadable_subscriptions();

  // ---- Settings ----
  nodes::Settings& settings() { return *settings_; }
  // The settings page's switch change: every switch stored, the file saved, the autostart entry
  // made to follow always-on. The failure text of the save, or nothing.
  std::optional<std::string> change_switches(const nodes::Switches& switches);

  // ---- Lookups and checks ----
  void refresh_public_ip();  // F5
  Diagnostics diagnostics();
  // The tunnel check on a worker; done runs on the UI thread, after a working tunnel's address was
  // shown as the public IP. False (nothing started) while one runs.
  bool check_tunnel(std::function<void(const TunnelCheckResult&)> done);
  bool tunnel_check_running() const { return *checking_; }
  // Real delay: each node measured through a short-lived core of its own, on a worker. shown runs
  // on the UI thread as each node ends (after real_delays() has its result), done once all have.
  // False (nothing started) while a run is under way or when no index is valid.
  bool measure_real_delay(const std::vector<int>& indices,
                          std::function<void(const std::string& key, const RealDelayResult&)> shown,
                          std::function<void()> done = {});
  bool real_delay_running() const { return *real_delaying_; }
  // The last result of each node by its key; UI thread only.
  const std::map<std::string, RealDelayResult>& real_delays() const { return real_delays_; }
  void press_update_button();  // the manual check, or the download once one was found
  void check_updates();
  void silent_update_check();
  void post_usage_event(const std::string& kind);

  // ---- Account ----
  void sign_in(const std::string& login, const std::string& password);  // as typed in the form
  void sign_out();
  void refresh_account();      // the account's status from the service
  void refresh_status_line();  // the VIP line
  void open_account_page();
  void open_register_page();
  bool signed_in() const { return !state_.auth_token.empty(); }
  // The account card's texts, copied under the state lock.
  service::AccountCard account_card();
  StatusView status();

  // Requests of the account, lookup, update and usage services still under way.
  int service_workers_in_flight() const;

  nodes::AppState& state() { return state_; }
  app::UiQueue& ui() { return ui_; }
  LoopTimers& timers() { return timers_; }
  ConnectEngine& connect() { return *connect_; }
  nodes::NodeStore& nodes() { return *store_; }
  LatencyService& latency() { return *latency_; }
  service::AccountSession& account() { return *account_; }
  service::UpdateCheck& updates() { return *update_; }

 private:
  void choose_first_mode();
  void refresh_active_server_info();
  bool fetch_subscriptions(std::vector<std::string> urls,
                           std::function<void(const SubscriptionOutcome&)> done);
  void show_subscription(const SubscriptionOutcome& outcome, bool run_ended);

  nodes::AppState state_;
  app::UiQueue ui_;
  LoopTimers timers_;
  ApplicationDisplays displays_;
  ApplicationPlatform platform_;
  ApplicationOptions options_;
  std::string stored_mode_;
  AlwaysOnStart always_on_ = AlwaysOnStart::none;
  std::shared_ptr<bool> checking_ = std::make_shared<bool>(false);
  std::shared_ptr<service::WorkerGate> tunnel_gate_;
  std::shared_ptr<std::atomic<int>> tunnel_in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<bool> real_delaying_ = std::make_shared<bool>(false);
  std::shared_ptr<std::atomic<int>> real_delay_in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<app::Event> real_delay_cancel_ = std::make_shared<app::Event>();
  std::map<std::string, RealDelayResult> real_delays_;
  std::shared_ptr<bool> subscribing_ = std::make_shared<bool>(false);
  std::shared_ptr<service::WorkerGate> subscription_gate_;
  std::shared_ptr<std::atomic<int>> subscription_in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<bool> importing_ = std::make_shared<bool>(false);
  std::shared_ptr<std::atomic<int>> import_in_flight_ = std::make_shared<std::atomic<int>>(0);

  std::unique_ptr<nodes::NodeStore> store_;
  std::unique_ptr<ListCommits> commits_;  // imports and subscription answers, one at a time
  std::unique_ptr<nodes::Settings> settings_;
  std::unique_ptr<ConnectionRelay> connect_relay_;
  std::unique_ptr<LatencyRelay> latency_relay_;
  std::unique_ptr<GeoRelay> geo_relay_;
  std::unique_ptr<sysproxy::ProxySettings> proxy_settings_;
  std::unique_ptr<sysproxy::ProxyWatcher> watcher_;
  std::unique_ptr<service::UsageEvents> usage_;
  std::unique_ptr<service::GeoLookup> geo_;
  std::unique_ptr<CoreProcesses> cores_;
  std::unique_ptr<Probes> probes_;
  std::shared_ptr<LatencyService> latency_;
  std::unique_ptr<RealConfigBuilders> configs_;
  std::unique_ptr<WatchedProxyGuard> guard_;
  std::unique_ptr<RealSystemInfo> system_;
  std::unique_ptr<SessionCounters> counters_;
  std::unique_ptr<StateAccountGate> gate_;
  std::unique_ptr<CallbackServices> services_;
  std::unique_ptr<ConnectEngine> connect_;
  std::unique_ptr<service::AccountSession> account_;
  std::unique_ptr<service::UpdateCheck> update_;
  std::unique_ptr<CloseWatchdog> watchdog_;
  std::unique_ptr<KillSwitchFirewall> kill_switch_;
};

}  // namespace korvi::engine
