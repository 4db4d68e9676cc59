/*
 * Builds the engine's parts around one shared state and one UI queue, and passes the requests of
 * the window or the headless client on to them. The constructor wires the parts in dependency
 * order, startup() repairs leftovers and starts the loops, pump() delivers queued results and due
 * timers, and finish_close() followed by the destructor takes it down again. Slow work follows one
 * pattern: a running flag is raised on the UI thread, a detached worker does the waiting, and a
 * gate brings the answer back to the UI thread. Background imports and subscription answers then
 * pass through one commit queue before the node list changes. The node list and the raw settings
 * are read under the state lock, while the connection flags are atomics read without it.
 */
#include "engine/application.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "engine/close_watchdog.h"
#include "engine/connect_adapters.h"
#include "engine/core_processes.h"
#include "engine/display_relays.h"
#include "engine/endpoints.h"
#include "engine/kill_switch.h"
#include "engine/latency.h"
#include "engine/list_changes.h"
#include "engine/list_commits.h"
#include "engine/probes.h"
#include "nodes/bulk_import.h"
#include "nodes/link_writer.h"
#include "nodes/node_store.h"
#include "nodes/protocol_label.h"
#include "nodes/subscription_url.h"
#include "platform/admin.h"
#include "service/account_session.h"
#include "service/account_view.h"
#include "service/geo_lookup.h"
#include "service/http_client.h"
#include "service/update_check.h"
#include "service/usage_events.h"
#include "service/worker_gate.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_watcher.h"
#include "sysproxy/startup_entry.h"

namespace korvi::engine {

using app::APP_LOG_FILE, app::CONFIG_FILE, app::HTTP_PROXY_URL, app::SINGBOX_CONFIG_FILE,
    app::SINGBOX_LOG_FILE, app::XRAY_LOG_FILE, app::data_dir, app::data_file, app::json, app::log_line;
using nodes::AppState, nodes::ImportOutcome, nodes::ImportResult, nodes::NodeDisplay, nodes::NodeStore,
    nodes::ServerNode, nodes::Settings, nodes::SubscriptionRecord, nodes::Switches, nodes::UnreadableRemoval,
    nodes::UnreadableSubscription, nodes::_collect_import, nodes::build_vless_uri, nodes::_server_key,
    nodes::protocol_label, nodes::subscription_stale, nodes::subscription_url, nodes::utc_time_text;
using sysproxy::ProxySettings, sysproxy::ProxyWatcher, sysproxy::_update_startup_registry;

namespace {
// The one application whose clean-up the process exit handler runs.
std::atomic<Application*> g_exit_target{nullptr};

// std::atexit takes a plain function without arguments, so the application is reached through the
// global pointer. Once the destructor has cleared that pointer, the handler finds null and does
// nothing.
void run_exit_cleanup() {
  if (Application* app = g_exit_target.load()) app->emergency_cleanup();
}

// Delays of the always-on start, counted from the call that schedules it. Signed in, the account
// is asked at 1500 ms and the connection starts at 2400 ms, which gives the answer 900 ms to
// arrive before sign-in and ban are checked again. Signed out, the account page comes at 600 ms
// and the toast at 1200 ms.
constexpr int kAlwaysOnRefreshMs = 1500;
constexpr int kAlwaysOnConnectMs = 2400;
constexpr int kAlwaysOnPageMs = 600;
constexpr int kAlwaysOnToastMs = 1200;
}  // namespace

// The order of construction matters: later parts take references to earlier ones, and the
// callbacks capture raw pointers to them. Those addresses stay fixed because the parts live on the
// heap and the application cannot be copied. Both gates take ui_, which is declared before them
// and therefore already exists here.
Application::Application(ApplicationDisplays displays, ApplicationPlatform platform,
                         ApplicationOptions options)
    : displays_(displays),
      platform_(std::move(platform)),
      options_(std::move(options)),
      tunnel_gate_(std::make_shared<service::WorkerGate>(ui_)),
      subscription_gate_(std::make_shared<service::WorkerGate>(ui_)) {
  http::global_init();  // before any worker thread, which would otherwise race the process exit
  // A path the caller supplied stays as it is; an empty one is filled from the data directory.
  if (options_.connect.xray_config.empty()) options_.connect.xray_config = data_file(CONFIG_FILE);
  if (options_.connect.singbox_config.empty())
    options_.connect.singbox_config = data_file(SINGBOX_CONFIG_FILE);
  if (options_.connect.xray_log.empty()) options_.connect.xray_log = data_file(XRAY_LOG_FILE);
  if (options_.connect.singbox_log.empty()) options_.connect.singbox_log = data_file(SINGBOX_LOG_FILE);

  store_ = std::make_unique<NodeStore>(state_, platform_.protection, platform_.paths);
  store_->set_display(&displays_.nodes, &displays_.shell);
  std::error_code ec;
  // A missing servers file is what marks a first start, so it is tested before the load and before
  // choose_first_mode() saves. The overload with an error code keeps a file system error from
  // throwing.
  const bool first_start = !std::filesystem::exists(platform_.paths.servers_file, ec);
  store_->load_servers();
  commits_ = std::make_unique<ListCommits>(*store_, subscription_gate_, import_in_flight_);
  if (first_start) choose_first_mode();
  settings_ = std::make_unique<Settings>(state_, *store_);
  // Taken after the load and the first-start choice but before the override below, so that it
  // holds the mode that belongs in the file. finish_close() puts it back.
  stored_mode_ = state_.vpn_mode_now();
  if (options_.mode) {
    std::lock_guard lock(state_._state_lock);
    state_.vpn_mode = *options_.mode;  // this run only: the field is saved only by the mode switch
  }
  // The callbacks below hold the store's address and not this object. store_ is declared before
  // the relays, so it is destroyed after them and the pointer stays valid for as long as they
  // live.
  NodeStore* store = store_.get();
  auto active_info = [store] { store->_refresh_active_server_info(); };
  connect_relay_ = std::make_unique<ConnectionRelay>(displays_.connect, active_info);
  latency_relay_ = std::make_unique<LatencyRelay>(displays_.latency, active_info);
  geo_relay_ = std::make_unique<GeoRelay>(displays_.geo, active_info);

  proxy_settings_ = std::make_unique<ProxySettings>(platform_.proxy_store);
  watcher_ = std::make_unique<ProxyWatcher>(platform_.detached);

  usage_ = std::make_unique<service::UsageEvents>(state_, platform_.os,
                                                  [](const ServerNode& n) { return protocol_label(n); });
  service::GeoLookup::Config geo_config;
  // Called under the state lock for each answer: the file is written on the store's writer
  // thread, so the window never waits for a large list's save to read its nodes.
  geo_config.save_servers = [store] {
    // True is returned before the file is written: the save is handed over here and its outcome is
    // not reported back to the lookup.
    store->save_soon();
    return true;
  };
  geo_config.local_proxy_url = HTTP_PROXY_URL;
  // Node lookups go wherever the system proxy points at the moment, as the user's other programs do.
  ProxySettings* proxy = proxy_settings_.get();
  geo_config.system_proxy = [proxy] { return proxy->http_proxy_url(); };
  geo_ = std::make_unique<service::GeoLookup>(state_, ui_, *geo_relay_, geo_config);

  // A copy made under the lock, so that the endpoints and the check interval can be read from it
  // further down without holding it.
  json settings;
  {
    std::lock_guard lock(state_._state_lock);
    settings = state_._raw_settings;
  }
  cores_ = std::make_unique<CoreProcesses>(
      state_, CorePlatform{platform_.spawner, platform_.processes, platform_.listeners, platform_.connector},
      platform_.core_files);
  probes_ = std::make_unique<Probes>(
      state_, ProbePlatform{platform_.connector, platform_.interfaces, platform_.admin},
      Endpoints::from_settings(settings), platform_.probe_openers);
  latency_ = std::make_shared<LatencyService>(state_, ui_, *latency_relay_, displays_.shell,
                                              platform_.connector, [store] { store->save_servers(); });
  configs_ = std::make_unique<RealConfigBuilders>();
  guard_ = std::make_unique<WatchedProxyGuard>(
      *proxy_settings_, *watcher_,
      WatchedProxyGuard::WatcherLaunch{options_.watcher_program, data_dir(), platform_.proxy_store.kind()});
  system_ = std::make_unique<RealSystemInfo>(platform_.interfaces, platform_.flush_dns);
  counters_ = std::make_unique<SessionCounters>(state_, *system_);
  gate_ = std::make_unique<StateAccountGate>(state_);
  services_ = std::make_unique<CallbackServices>();
  // Raw pointers are enough for these services because connect_, which is given them, is reset by
  // the destructor before geo_, while usage_ stays until the members themselves are destroyed.
  service::GeoLookup* geo = geo_.get();
  // Weak, so that a stored callback neither keeps the latency service alive nor adds to the use
  // count which the destructor waits to see fall to one.
  std::weak_ptr<LatencyService> latency = latency_;
  service::UsageEvents* usage = usage_.get();
  services_->update_ip = [geo] { geo->_update_my_real_ip_async(); };
  services_->measure_active = [latency] {
    if (auto l = latency.lock()) l->_measure_active_async();
  };
  services_->usage = [usage](const std::string& kind) { usage->_cloud_post(kind); };

  // A hidden setting, so that tests need not wait the product's half minute.
  if (auto it = settings.find("tunnel_check_interval"); it != settings.end() && it->is_number()) {
    // Values outside 0.5 to 3600 seconds are ignored and the option keeps what it had: 5 becomes a
    // five-second interval, while 0.2 and 7200 change nothing. This has to come before connect_ is
    // built, because the options are handed to it there.
    const double seconds = it->get<double>();
    if (seconds >= 0.5 && seconds <= 3600) options_.connect.proof_interval = seconds;
  }
  // Without a platform firewall the kill switch still gets an object to work on, so the code below
  // and the connection engine can use kill_switch_ without a null test. It must exist before
  // connect_, which receives its address.
  kill_switch_ = std::make_unique<KillSwitchFirewall>(
      platform_.firewall ? *platform_.firewall : platform::unavailable_firewall(), platform_.detached,
      KillSwitchFirewall::WatcherLaunch{options_.watcher_program, data_dir()});
  // The engine is given references to the parts built above, so a new port has to be constructed
  // before this line and must still exist when the destructor resets connect_.
  connect_ = std::make_unique<ConnectEngine>(state_, ui_, *connect_relay_, displays_.shell, *gate_,
                                             ConnectPorts{*cores_, *configs_, *probes_, *guard_, *latency_,
                                                          *system_, *services_, timers_, kill_switch_.get()},
                                             options_.connect);

  // A node the user picked: its known latency at once, then a fresh measurement.
  LatencyRelay* latency_display = latency_relay_.get();
  AppState* state = &state_;
  store_->set_active_changed([state, latency_display, latency] {
    std::optional<int> known;
    {
      // The range check and the read of the node happen under one lock, so the list cannot shrink
      // between them. With an index outside the list, known stays empty and the display is told
      // that no latency is known.
      std::lock_guard lock(state->_state_lock);
      const int idx = state->active_server_idx.load();
      if (idx >= 0 && idx < static_cast<int>(state->servers.size())) {
        if (auto ms = state->ping_of(_server_key(state->servers[static_cast<std::size_t>(idx)]))) known = *ms;
      }
    }
    // Called after the lock's block has ended, so neither the display nor the new measurement
    // starts with the state lock held.
    latency_display->_apply_latency(known);
    if (auto l = latency.lock()) l->_measure_active_async();
  });

  // The account session reaches the store and the connection through these hooks. The destructor
  // resets account_ before connect_, so a hook cannot outlive the engine it points to.
  ConnectEngine* connect = connect_.get();
  service::AccountHooks hooks;
  hooks.save_servers = [store] { return store->save_servers(); };
  hooks.disconnect = [connect] { connect->_disconnect(); };
  hooks.toggle_connect = [connect] { connect->_toggle(); };
  account_ = std::make_unique<service::AccountSession>(state_, ui_, displays_.account, displays_.shell,
                                                       timers_, platform_.url_opener, hooks);
  update_ = std::make_unique<service::UpdateCheck>(state_, ui_, displays_.update, displays_.shell,
                                                   platform_.url_opener, usage_.get());
}

Application::~Application() {
  // The exit target is cleared only if it still points to this object. If another application has
  // started since, the exchange fails and that one keeps its clean-up at exit.
  Application* self = this;
  g_exit_target.compare_exchange_strong(self, nullptr);
  // The gates close before anything is torn down, because the callables that workers post through
  // them use members of this object.
  tunnel_gate_->close();
  subscription_gate_->close();
  real_delay_cancel_->set();
  // finish_close() sets the same two events; setting them again covers an application that is
  // destroyed without having gone through it.
  state_._app_closing.set();
  state_._monitor_stop.set();
  if (latency_) latency_->close_for_good();
  if (platform_.network_events) platform_.network_events->stop();
  if (platform_.resume_events) platform_.resume_events->stop();
  // Reset by hand, because the default order would be wrong: kill_switch_ is declared last and
  // would be destroyed first, while connect_ still holds its address. Those that call into the
  // connection go first, then the connection, then the geo lookup it uses through the services.
  update_.reset();
  account_.reset();
  connect_.reset();  // waits for its worker and monitor
  geo_.reset();
  // The latency threads and their queued callables keep the service alive and use the state this
  // object owns: let them finish first (a measurement ends within its own time-out).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  // A count of one means that this object holds the last reference. Queued callables hold
  // references too, so the queue is drained on each round; sleeping alone would not bring the
  // count down. At 20 ms a round this makes at most about 300 rounds before the six seconds are
  // over.
  while (latency_ && latency_.use_count() > 1 && std::chrono::steady_clock::now() < until) {
    ui_.drain(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Callables queued during the last round still run here, while the state and the queue exist.
  ui_.drain(1024);
  watchdog_.reset();  // the close finished: nothing left for it to end
}

// Leftovers of an earlier run are dealt with first, in the order proxy, firewall rules, orphaned
// cores, and only then do the loops and lookups of this run begin.
void Application::startup() {
  // The error text is looked at before the healed flag, so a repair that reports both is logged as
  // a failure. Neither result stops the start.
  auto [healed, error] = guard_->heal_on_startup();
  if (!error.empty()) {
    log_line("Сбой самовосстановления прокси: " + error);
  } else if (healed) {
    log_line("Настройки прокси восстановлены при запуске.");
  }
  kill_switch_->heal_on_startup();
  // The sweep is best effort: whatever it throws is dropped, so that an orphan which cannot be
  // ended does not keep the program from starting.
  try {
    cores_->kill_orphans_at_start();
  } catch (...) {
  }
  // An exit handler cannot be withdrawn, so it is registered once per process, however many
  // applications are started. The target is set at each start instead, which makes the latest one
  // the application that is cleaned up.
  static std::atomic<bool> registered{false};
  g_exit_target = this;
  if (!registered.exchange(true)) std::atexit(run_exit_cleanup);
  latency_->start_loop();
  // A change of network or a resume from sleep: a connected session proves its tunnel at once.
  ConnectEngine* connect = connect_.get();
  // Either watcher may be absent on a platform. The callbacks hold a raw pointer to the engine,
  // which is why the destructor stops both watchers before it resets connect_.
  for (platform::SystemEventWatcher* w : {platform_.network_events, platform_.resume_events}) {
    if (w) w->start([connect] { connect->request_proof(); });
  }
  geo_->start_fetch_all_geoip();
  geo_->_update_my_real_ip_async();
  refresh_active_server_info();
  // The account's state as the service sees it now (a block, an expired session), then every so often.
  if (!state_.auth_token.empty()) account_->_refresh_account_async();
  account_->_schedule_auth_refresh();
  // Subscriptions not updated for half a day; their toasts are the only word the user gets.
  std::vector<std::string> stale;
  // Read once, so that all records are judged against the same moment.
  const auto now = std::chrono::system_clock::now();
  for (const auto& record : store_->subscriptions()) {
    if (subscription_stale(record, now)) stale.push_back(record.url);
  }
  for (const auto& lost : store_->unreadable_subscriptions())
    log_line(unreadable_subscription_text(lost) + " (" + lost.error + ")");
  if (!stale.empty()) {
    app::ShellDisplay* shell = &displays_.shell;
    fetch_subscriptions(std::move(stale), [shell](const SubscriptionOutcome& outcome) {
      shell->toast(outcome.toast.text, outcome.toast.tone, outcome.toast.duration_ms);
    });
  }
}

// The return value says where things stand now. After waiting, the delayed step writes the final
// answer into always_on_, so a caller learns it from always_on_start() later, and pump() has to
// keep running for the timers to fire.
AlwaysOnStart Application::schedule_always_on_start(bool forced) {
  bool has_nodes;
  {
    std::lock_guard lock(state_._state_lock);
    has_nodes = !state_.servers.empty();
  }
  if ((!forced && !state_.always_on_mode.load()) || !has_nodes) return always_on_ = AlwaysOnStart::none;
  if (!signed_in()) {
    timers_.after(kAlwaysOnPageMs, [this] { displays_.shell.switch_page(app::Page::account); });
    timers_.after(kAlwaysOnToastMs, [this] {
      displays_.shell.toast("Войдите в аккаунт — без этого VPN не включается", app::Tone::warning, 3200);
    });
    return always_on_ = AlwaysOnStart::signed_out;
  }
  timers_.after(kAlwaysOnRefreshMs, [this] { account_->_refresh_account_async(); });
  timers_.after(kAlwaysOnConnectMs, [this] {
    // Tested again because the account refresh 900 ms earlier may have ended the session or
    // reported a ban. Sign-in is tested first, so an account that is both signed out and banned is
    // reported as signed_out.
    if (!signed_in()) {
      always_on_ = AlwaysOnStart::signed_out;
    } else if (state_.auth_banned.load()) {
      always_on_ = AlwaysOnStart::banned;
    } else {
      always_on_ = AlwaysOnStart::started;
      connect_->_start_connecting();
    }
  });
  return always_on_ = AlwaysOnStart::waiting;
}

// The queue goes before the timers, so an account answer delivered in this pass is already in the
// state when the always-on connect step falls due in the same pass.
void Application::pump() {
  ui_.drain(64);
  timers_.run_due();
}

void Application::finish_close(std::optional<std::string> window_size, int exit_code) {
  state_._app_closing.set();
  state_._monitor_stop.set();
  account_->cancel_auth_refresh();
  // A mode given for this run only must not outlive it in the data file.
  bool save = false;
  // With "tun" stored and "proxy" given for this run, vpn_mode goes back to "tun" and a save is
  // due. If both are equal there is nothing to undo and no save on this account.
  if (options_.mode && stored_mode_ != *options_.mode) {
    std::lock_guard lock(state_._state_lock);
    state_.vpn_mode = stored_mode_;
    save = true;
  }
  if (window_size) {
    settings_->set_window(*window_size);
    save = true;
  }
  // One save covers both the mode and the window size. It comes before the watchdog is armed, so
  // the write does not use up the watchdog's time.
  if (save) store_->save_servers();
  // Armed before anything that may wait: the loop's end, the teardown.
  if (!watchdog_)
    watchdog_ =
        std::make_unique<CloseWatchdog>(options_.close_watchdog_seconds, exit_code, platform_.exit_process);
  if (latency_) latency_->close_for_good();
  connect_->_finish_close();
}

// The exit handler calls this as well as outside callers, so it goes straight to the engine and
// posts nothing to the UI queue. connect_ must still exist, which is why the destructor clears the
// exit target first.
void Application::emergency_cleanup() {
  connect_->_emergency_cleanup();
}

void Application::toggle() {
  // Signed out, the gate sends the user to sign in; the sign-in that follows makes this connect.
  const bool gated =
      !state_._connecting.load() && !state_.is_connected.load() && !account_->_account_logged_in();
  // gated is worked out before this call because the toggle can change the flags it is read from.
  // A press while connected or connecting is no request to connect, so it leaves nothing pending
  // for a later sign-in.
  connect_->_toggle();
  if (gated) account_->_pending_after_login = true;
}

// The secrets are copied as they stand at this call. After a sign-in, an import or a new
// subscription the log view has to ask again, or the new values are missing from its list.
service::LogSources Application::log_sources() {
  service::LogSources sources;
  sources.folder = data_dir();
  sources.app_log = data_file(APP_LOG_FILE);
  sources.core_log =
      state_.vpn_mode_now() == "tun" ? options_.connect.singbox_log : options_.connect.xray_log;
  {
    std::lock_guard lock(state_._state_lock);
    if (!state_.auth_token.empty()) sources.secrets.push_back(state_.auth_token);
    for (const auto& node : state_.servers) {
      // Which of these fields a node has differs, so absent ones and values that are not strings
      // are skipped.
      for (const char* key : {"id", "uuid", "password"}) {
        const auto value = node.get(key);
        if (value && value->is_string()) sources.secrets.push_back(value->get<std::string>());
      }
    }
  }
  // Subscription addresses are treated as secrets like the passwords. The store is asked after the
  // state lock has been released.
  for (auto& subscription : store_->subscriptions()) sources.secrets.push_back(std::move(subscription.url));
  return sources;
}

void Application::cancel_pending_connect() {
  account_->_pending_after_login = false;
}

void Application::disconnect() {
  connect_->_disconnect();
}

void Application::repair_network() {
  connect_->_repair_network();
}

SessionTick Application::tick(double now) {
  return counters_->_tick(now);
}

// Queued callables and list changes still being committed count as activity, so a loop that waits
// for idle does not leave before their results are applied. Timers are not consulted here: a
// delayed always-on start shows in always_on_start() as waiting.
bool Application::idle() const {
  return !state_.is_connected.load() && !state_._connecting.load() && !connect_->reconnect_pending() &&
         ui_.size() == 0 && !connect_->worker_alive() && !commits_->busy();
}

void Application::refresh_active_server_info() {
  connect_relay_->_refresh_active_server_info();  // the store's computation, then the display
}

void Application::select_node(int index) {
  store_->_select_server(index);
}

void Application::delete_node(int index) {
  store_->_delete_server(index);
}

void Application::set_auto_node(bool enabled) {
  latency_->_set_auto_node(enabled);
}

// ---- Node view (the servers page) ----

NodeViewState Application::node_view_state() {
  NodeViewState view;
  std::lock_guard lock(state_._state_lock);
  view.count = static_cast<int>(state_.servers.size());
  const int active = state_.active_server_idx.load();
  // With 3 nodes an index of 5 or -1 becomes 0, and the next line writes that back to the state.
  // An empty list also gives 0, so active means something only when count is above zero.
  view.active = active >= 0 && active < view.count ? active : 0;
  if (view.active != active) state_.active_server_idx = view.active;
  view.busy = state_.is_connected.load() || state_._connecting.load();
  view.auto_node = state_.auto_node_mode.load();
  return view;
}

void Application::read_nodes(const std::function<void(int, const ServerNode&)>& each) {
  std::lock_guard lock(state_._state_lock);
  const auto& servers = state_.servers;
  for (std::size_t i = 0; i < servers.size(); ++i) each(static_cast<int>(i), servers[i]);
}

void Application::read_nodes(const std::vector<int>& indices,
                             const std::function<void(int, const ServerNode&)>& each) {
  // The callback runs with the lock held and gets the node itself, not a copy, so it must not keep
  // the reference. With 3 nodes the indices 2, 7, 0 visit node 2 and then node 0, and an index
  // listed twice is visited twice.
  std::lock_guard lock(state_._state_lock);
  const auto& servers = state_.servers;
  for (int i : indices)
    if (i >= 0 && static_cast<std::size_t>(i) < servers.size()) each(i, servers[static_cast<std::size_t>(i)]);
}

std::vector<NodeLive> Application::node_live(const std::vector<std::string>& keys) {
  // Sized up front so that entry i belongs to key i; a key with no known result keeps its default
  // entry.
  std::vector<NodeLive> out(keys.size());
  std::lock_guard lock(state_._state_lock);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto it = state_._pings.find(keys[i]); it != state_._pings.end()) out[i].ping = it->second;
    out[i].failed = state_._failed_nodes.count(keys[i]) != 0;
    // real_delays_ belongs to the UI thread and is not covered by the lock held here, so this
    // method must be called on that thread.
    if (auto it = real_delays_.find(keys[i]); it != real_delays_.end()) out[i].real_delay = it->second;
  }
  return out;
}

std::optional<std::string> Application::node_share_link(int index) {
  std::lock_guard lock(state_._state_lock);
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // number.
  if (index < 0 || static_cast<std::size_t>(index) >= state_.servers.size()) return std::nullopt;
  return build_vless_uri(state_.servers[static_cast<std::size_t>(index)]);
}

// The text is parsed on a worker, the result is posted to the UI thread, and from there it goes to
// the commit queue, whose callback lowers the flag and calls done. The flag is a plain bool
// because it is touched on the UI thread alone; it is shared so that a queued callable can still
// reach it.
bool Application::import_text_in_background(std::string text,
                                            std::function<void(const ImportOutcome&)> done) {
  if (*importing_) return false;
  *importing_ = true;
  auto gate = subscription_gate_;  // closed with the program, like the subscriptions' answers
  auto running = importing_;
  const bool started = service::start_detached(
      import_in_flight_, [this, gate, running, text = std::move(text), done = std::move(done)]() mutable {
        ImportResult read;
        try {
          read = _collect_import(text);
        } catch (const std::exception& e) {
          // Nothing was added; the next press may try again.
          log_line(std::string("Импорт не прочитан: ") + e.what());
          // The flag is lowered through the gate and not here, because this is the worker's
          // thread. done is not called on this path; the log line is the only report.
          service::WorkerGate::post(gate, [running] { *running = false; });
          return;
        }
        // Swapping with an empty string gives the memory back, which clear() need not do, so a
        // large text is not held while the change waits its turn.
        std::string().swap(text);
        service::WorkerGate::post(gate, [this, running, done, read = std::move(read)]() mutable {
          // The nodes join and are saved on a worker too; the list takes them once they are on disk.
          commits_->submit(
              import_change(std::move(read), [this, running, done](const ImportOutcome& outcome) {
                *running = false;
                // When nothing was added the list is not redrawn, but done is still called with
                // the outcome.
                if (outcome.added > 0) {
                  refresh_active_server_info();
                  displays_.nodes._render_server_list();
                }
                if (done) done(outcome);
              }));
        });
      });
  // No worker exists that could lower the flag, so it is lowered here; otherwise each later import
  // would be refused.
  if (!started) *importing_ = false;
  return started;
}

void Application::run_in_background(std::function<void()> work, std::function<void()> done) {
  auto gate = subscription_gate_;
  // Both functions sit in a shared object, so they are still at hand for the fallback below after
  // a failed start has discarded the worker's callable.
  auto job = std::make_shared<std::pair<std::function<void()>, std::function<void()>>>(std::move(work),
                                                                                       std::move(done));
  const bool started = service::start_detached(import_in_flight_, [gate, job] {
    job->first();
    service::WorkerGate::post(gate, job->second);
  });
  // Without a thread the work is done here, late rather than never.
  if (!started) {
    // This runs on the caller's thread and blocks it until the work is done, with done called
    // before the method returns.
    job->first();
    job->second();
  }
}

void Application::ping_all() {
  latency_->_ping_all();
}

ImportOutcome Application::import_text(std::string_view text, bool measure) {
  ImportOutcome outcome = store_->import_nodes(_collect_import(text));
  // Nothing new means no redraw and no measurement, even when measure is true.
  if (outcome.added == 0) return outcome;
  refresh_active_server_info();
  displays_.nodes._render_server_list();
  if (measure) latency_->_ping_all();
  return outcome;
}

bool Application::subscribe(const std::string& url, std::function<void(const SubscriptionOutcome&)> done) {
  // The fetch uses the address as subscription_url() returns it, not the text as typed.
  auto address = subscription_url(url);
  if (!address) return false;
  return fetch_subscriptions({address->url}, std::move(done));
}

bool Application::refresh_subscriptions(std::function<void(const SubscriptionOutcome&)> done) {
  std::vector<std::string> urls;
  for (const auto& record : store_->subscriptions()) urls.push_back(record.url);
  // Without a remembered subscription no run starts, so done is not called and the caller learns
  // it from the result.
  if (urls.empty()) return false;
  return fetch_subscriptions(std::move(urls), std::move(done));
}

std::vector<SubscriptionRecord> Application::subscriptions() const {
  return store_->subscriptions();
}

std::vector<UnreadableSubscription> Application::unreadable_subscriptions() const {
  return store_->unreadable_subscriptions();
}

UnreadableRemoval Application::remove_unreadable_subscriptions() {
  UnreadableRemoval removed = store_->remove_unreadable_subscriptions();
  if (removed.subscriptions > 0) {
    refresh_active_server_info();
    displays_.nodes._render_server_list();
  }
  return removed;
}

// One flag serves subscribe(), the refresh and the update at start-up, so a second run is refused
// while any of them is under way. The addresses are fetched one after another on a single worker,
// and each answer is posted and committed separately.
bool Application::fetch_subscriptions(std::vector<std::string> urls,
                                      std::function<void(const SubscriptionOutcome&)> done) {
  if (*subscribing_) return false;
  *subscribing_ = true;
  auto gate = subscription_gate_;
  auto running = subscribing_;
  NodeStore* store = store_.get();
  // The answers are read on this worker; each then changes a copy of the list on another, in order,
  // and the copy becomes the list on the UI thread once it is saved.
  const bool started = service::start_detached(
      subscription_in_flight_,
      [this, gate, running, store, urls = std::move(urls), done = std::move(done),
       opener = options_.subscription_opener, timeout = options_.subscription_timeout_s] {
        for (std::size_t i = 0; i < urls.size(); ++i) {
          // A closing program lets the rest go: each fetch ends within its own time-out.
          if (!gate->open()) return;
          SubscriptionFetch fetch;
          try {
            fetch = fetch_subscription(urls[i], opener, timeout);
          } catch (const std::exception& e) {
            // A failed fetch is turned into an ordinary answer with a failure text and takes the
            // same way as a good one. That matters for the last address: its answer is the one
            // that lowers the running flag.
            fetch.url = urls[i];
            fetch.failure = "нет связи с сервером";
            fetch.detail = e.what();
          }
          // With three addresses this is true at i = 2, where i + 1 equals 3.
          const bool last = i + 1 == urls.size();
          service::WorkerGate::post(
              gate, [this, running, store, last, done, fetch = std::move(fetch)]() mutable {
                auto shown = [this, running, last, done](const SubscriptionOutcome& outcome) {
                  // Lowered before the redraw and before done, so the page is drawn with the run
                  // already over and done may start the next one.
                  if (last) *running = false;
                  show_subscription(outcome, last);
                  if (done) done(outcome);
                };
                commits_->submit(subscription_change(*store, std::move(fetch),
                                                     utc_time_text(std::chrono::system_clock::now()), shown));
              });
        }
      });
  if (!started) *subscribing_ = false;
  return started;
}

void Application::show_subscription(const SubscriptionOutcome& outcome, bool run_ended) {
  if (outcome.import.added == 0 && outcome.replaced == 0) {
    // The page greys its controls while a run goes on; a run started at start-up has no other
    // word to give them back.
    if (run_ended) displays_.nodes._render_server_list();
    return;
  }
  refresh_active_server_info();
  displays_.nodes._render_server_list();
  // Nodes that were replaced without new ones joining call for a redraw but not for a measurement.
  if (outcome.import.added == 0) return;
  // Measured once the summary has been on screen: the measurement announces itself with its own toast.
  std::weak_ptr<LatencyService> latency = latency_;
  // A toast of 3200 ms puts the measurement 3.2 seconds later. The timer holds a weak pointer, so
  // one still waiting at the close does not delay the destructor.
  timers_.after(outcome.toast.duration_ms, [latency] {
    if (auto l = latency.lock()) l->_ping_all();
  });
}

std::optional<std::string> Application::change_switches(const Switches& switches) {
  settings_->set_switches(switches);
  auto error = settings_->save();
  // The autostart entry is brought into line even if the save has just failed; the failure text is
  // kept and returned at the end.
  _update_startup_registry(platform_.autostart, settings_->always_on(), platform_.executable);
  // With the kill switch on, the firewall is left as it is; only with the switch off is the engine
  // asked to release it.
  if (!state_.kill_switch_mode.load()) connect_->release_firewall_when_idle();
  return error;
}

void Application::refresh_public_ip() {
  geo_->_update_my_real_ip_async();
}

// TUN is the default, but where it cannot work a first press of the power control would only fail
// and say why: a new user starts in proxy mode instead, and the switch still offers TUN.
void Application::choose_first_mode() {
  // There is nothing to choose when the platform does not ask for this check or the mode is
  // already something other than TUN.
  if (!platform::first_start_avoids_unusable_tun() || state_.vpn_mode_now() != "tun") return;
  const std::filesystem::path& singbox = platform_.core_files.singbox_exe;
  std::error_code ec;
  std::string why;
  if (singbox.empty() || !std::filesystem::exists(singbox, ec)) {
    why = "sing-box не найден";
  } else if (!platform_.admin.is_admin() && !platform::core_holds_tun_right(singbox)) {
    why = "у sing-box нет права CAP_NET_ADMIN";
  } else {
    return;
  }
  {
    std::lock_guard lock(state_._state_lock);
    state_.vpn_mode = "proxy";
  }
  // The constructor reads stored_mode_ after this method, so a mode chosen here also counts as the
  // stored one and is not undone at the close.
  store_->save_servers();
  log_line("Первый запуск: режим TUN здесь не работает (" + why + ") — выбран режим «Прокси»");
}

Diagnostics Application::diagnostics() {
  Diagnostics d;
  // Both tests below judge the same reading, so a change in between cannot make them disagree.
  // Ours is tested first, since our own proxy may be enabled too; if neither test holds, the
  // default off stays.
  const platform::ProxyValues values = proxy_settings_->read();
  if (proxy_settings_->is_ours(values)) {
    d.proxy = ProxyState::ours;
  } else if (proxy_settings_->is_enabled(values)) {
    d.proxy = ProxyState::foreign;
  }
  d.proxy_system_wide = platform_.proxy_store.system_wide();
  d.core_running = cores_->xray_running();
  const CoreProcesses::Names names = cores_->core_names();
  d.proxy_core = names.proxy;
  d.tun_core = names.tun;
  d.firewall = kill_switch_->state();
  if (d.firewall == FirewallState::failed) d.firewall_problem = kill_switch_->problem();
  return d;
}

// The opener and the settings are picked here on the UI thread and copied into the worker, so a
// disconnect or a mode switch during the check does not change what it uses.
bool Application::check_tunnel(std::function<void(const TunnelCheckResult&)> done) {
  if (*checking_) return false;
  *checking_ = true;
  // A live TUN connection carries direct requests; otherwise the local proxy of the proxy mode.
  const bool tun_live = state_.is_connected.load() && state_.vpn_mode_now() == "tun";
  Opener opener = tun_live ? platform_.probe_openers.direct : platform_.probe_openers.proxied;
  json settings;
  {
    std::lock_guard lock(state_._state_lock);
    settings = state_._raw_settings;
  }
  auto checking = checking_;
  auto gate = tunnel_gate_;
  service::GeoDisplay* geo_display = geo_relay_.get();
  const bool started = service::start_detached(
      tunnel_in_flight_, [gate, checking, geo_display, opener = std::move(opener),
                          endpoints = Endpoints::from_settings(settings), done = std::move(done)] {
        TunnelCheckResult result;
        try {
          // The namespace is needed: inside this method the plain name would find the member
          // function of the same name and not the free function that does the check.
          result = engine::check_tunnel(opener, endpoints);
        } catch (const std::exception& e) {
          // An exception becomes an error text in the result, so the caller hears of it through
          // done like any other outcome.
          result.error = e.what();
        }
        // The flag is lowered first, so done may start another check. The callable holds the geo
        // display and not this object, and the destructor closes the gate before that display goes
        // away.
        service::WorkerGate::post(gate, [checking, result, done, geo_display] {
          *checking = false;
          // The address that answered through the tunnel is the public IP now.
          if (result.ok) geo_display->_ui_set_my_ip(result.ip, result.country);
          if (done) done(result);
        });
      });
  // Without a worker nothing would lower the flag later, and further checks would be refused.
  if (!started) *checking_ = false;
  return started;
}

void Application::press_update_button() {
  update_->press_update_button();
}

void Application::check_updates() {
  update_->_check_updates_async();
}

void Application::silent_update_check() {
  update_->_silent_update_check();
}

void Application::post_usage_event(const std::string& kind) {
  usage_->_cloud_post(kind);
}

void Application::sign_in(const std::string& login, const std::string& password) {
  account_->_do_login(login, password);
}

service::AccountCard Application::account_card() {
  // The texts change under the lock on the UI thread; the copy is one moment's.
  std::lock_guard lock(state_._state_lock);
  return service::account_card(state_);
}

StatusView Application::status() {
  StatusView v;
  v.connected = state_.is_connected.load();
  v.connecting = state_._connecting.load();
  v.country = state_.server_country_now();
  return v;
}

void Application::sign_out() {
  account_->_do_logout();
}

void Application::refresh_account() {
  account_->_refresh_account_async();
}

void Application::refresh_status_line() {
  account_->_refresh_vip_async();
}

void Application::open_account_page() {
  account_->_open_account_page();
}

void Application::open_register_page() {
  account_->_open_register_page();
}

int Application::service_workers_in_flight() const {
  // Some counters belong to the services and the rest to the detached workers started here. They
  // are read one after the other, so while workers begin or end the sum is not the value of a
  // single moment.
  return account_->workers_in_flight() + geo_->workers_in_flight() + update_->workers_in_flight() +
         usage_->posts_in_flight() + tunnel_in_flight_->load() + subscription_in_flight_->load() +
         real_delay_in_flight_->load() + import_in_flight_->load();
}

}  // namespace korvi::engine
