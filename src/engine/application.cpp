#include "engine/application.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "app/system.h"
#include "engine/connect_adapters.h"
#include "engine/core_processes.h"
#include "engine/endpoints.h"
#include "engine/latency.h"
#include "engine/probes.h"
#include "nodes/node_store.h"
#include "nodes/protocol_label.h"
#include "platform/data_protection.h"
#include "platform/detached_process.h"
#include "platform/net_interfaces.h"
#include "platform/os_info.h"
#include "platform/tcp_connect.h"
#include "platform/url_opener.h"
#include "service/account_session.h"
#include "service/geo_lookup.h"
#include "service/usage_events.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy/proxy_watcher.h"

namespace korvi::engine {

namespace {
// The one application whose clean-up the process exit handler runs.
std::atomic<Application*> g_exit_target{nullptr};

void run_exit_cleanup() {
  if (Application* app = g_exit_target.load()) app->emergency_cleanup();
}
}  // namespace

Application::Application(ApplicationDisplays displays, ApplicationOptions options)
    : displays_(displays), options_(std::move(options)) {
  if (options_.connect.xray_config.empty()) options_.connect.xray_config = data_file(CONFIG_FILE);
  if (options_.connect.singbox_config.empty())
    options_.connect.singbox_config = data_file(SINGBOX_CONFIG_FILE);
  if (options_.connect.xray_log.empty()) options_.connect.xray_log = data_file(XRAY_LOG_FILE);
  if (options_.connect.singbox_log.empty()) options_.connect.singbox_log = data_file(SINGBOX_LOG_FILE);

  protection_ = platform::make_default_data_protection();
  store_ = std::make_unique<NodeStore>(state_, *protection_);
  store_->set_display(&displays_.nodes);
  store_->load_servers();
  stored_mode_ = state_.vpn_mode_now();
  if (options_.mode) {
    std::lock_guard lock(state_._state_lock);
    state_.vpn_mode = *options_.mode;  // this run only: the field is saved only by the mode switch
  }

  std::string error;
  proxy_store_ = open_proxy_store(options_.proxy_store, &error);
  if (!proxy_store_) throw std::runtime_error(error);
  proxy_settings_ = std::make_unique<ProxySettings>(*proxy_store_);
  watcher_ = std::make_unique<ProxyWatcher>(platform::default_detached_launcher());

  os_ = platform::make_default_os_info();
  usage_ = std::make_unique<service::UsageEvents>(state_, *os_,
                                                  [](const ServerNode& n) { return protocol_label(n); });
  NodeStore* store = store_.get();
  service::GeoLookup::Config geo_config;
  geo_config.save_servers = [store] { return store->save_servers(); };
  geo_config.local_proxy_url = HTTP_PROXY_URL;
  // Node lookups go wherever the system proxy points at the moment, as the user's other programs do.
  platform::InternetSettings* proxy_store = proxy_store_.get();
  geo_config.system_proxy = [proxy_store] { return proxy_store->http_proxy_url(proxy_store->read()); };
  geo_ = std::make_unique<service::GeoLookup>(state_, ui_, displays_.geo, geo_config);

  json settings;
  {
    std::lock_guard lock(state_._state_lock);
    settings = state_._raw_settings;
  }
  cores_ = std::make_unique<CoreProcesses>(state_, CorePlatform::real());
  probes_ = std::make_unique<Probes>(state_, ProbePlatform::real(), Endpoints::from_settings(settings));
  latency_ = std::make_shared<LatencyService>(
      state_, ui_, displays_.latency, platform::default_tcp_connector(), [store] { store->save_servers(); });
  configs_ = std::make_unique<RealConfigBuilders>();
  guard_ = std::make_unique<WatchedProxyGuard>(
      *proxy_settings_, *watcher_,
      WatchedProxyGuard::WatcherLaunch{options_.watcher_program, data_dir(), proxy_store_->kind()});
  system_ = std::make_unique<RealSystemInfo>(platform::default_net_interfaces(), [] { korvi::flush_dns(); });
  gate_ = std::make_unique<StateAccountGate>(state_);
  services_ = std::make_unique<CallbackServices>();
  service::GeoLookup* geo = geo_.get();
  std::weak_ptr<LatencyService> latency = latency_;
  service::UsageEvents* usage = usage_.get();
  services_->update_ip = [geo] { geo->_update_my_real_ip_async(); };
  services_->measure_active = [latency] {
    if (auto l = latency.lock()) l->_measure_active_async();
  };
  services_->usage = [usage](const std::string& kind) { usage->_cloud_post(kind); };

  connect_ = std::make_unique<ConnectEngine>(
      state_, ui_, displays_.connect, *gate_,
      ConnectPorts{*cores_, *configs_, *probes_, *guard_, *latency_, *system_, *services_, timers_},
      options_.connect);

  url_opener_ = platform::make_default_url_opener();
  ConnectEngine* connect = connect_.get();
  service::AccountHooks hooks;
  hooks.save_servers = [store] { return store->save_servers(); };
  hooks.disconnect = [connect] { connect->_disconnect(); };
  hooks.toggle_connect = [connect] { connect->_toggle(); };
  account_ =
      std::make_unique<service::AccountSession>(state_, ui_, displays_.account, timers_, *url_opener_, hooks);
}

Application::~Application() {
  Application* self = this;
  g_exit_target.compare_exchange_strong(self, nullptr);
  state_._app_closing.set();
  state_._monitor_stop.set();
  if (latency_) latency_->close_for_good();
  account_.reset();
  connect_.reset();  // waits for its worker and monitor
  geo_.reset();
  // The latency threads and their queued callables keep the service alive and use the state this
  // object owns: let them finish first (a measurement ends within its own time-out).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (latency_ && latency_.use_count() > 1 && std::chrono::steady_clock::now() < until) {
    ui_.drain(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ui_.drain(1024);
}

void Application::startup() {
  auto [healed, error] = guard_->heal_on_startup();
  if (!error.empty()) {
    log_line("Сбой самовосстановления прокси: " + error);
  } else if (healed) {
    log_line("Настройки прокси восстановлены при запуске.");
  }
  try {
    cores_->kill_orphans_at_start();
  } catch (...) {
  }
  static std::atomic<bool> registered{false};
  g_exit_target = this;
  if (!registered.exchange(true)) std::atexit(run_exit_cleanup);
  latency_->start_loop();
  geo_->start_fetch_all_geoip();
  geo_->_update_my_real_ip_async();
  displays_.connect._refresh_active_server_info();
  // The account's state as the service sees it now (a block, an expired session), then every so often.
  if (!state_.auth_token.empty()) account_->_refresh_account_async();
  account_->_schedule_auth_refresh();
}

void Application::pump() {
  ui_.drain(64);
  timers_.run_due();
}

void Application::finish_close() {
  if (latency_) latency_->close_for_good();
  account_->cancel_auth_refresh();
  connect_->_finish_close();
  // A mode given for this run only must not outlive it in the data file.
  if (options_.mode && stored_mode_ != *options_.mode) {
    {
      std::lock_guard lock(state_._state_lock);
      state_.vpn_mode = stored_mode_;
    }
    store_->save_servers();
  }
}

void Application::emergency_cleanup() {
  connect_->_emergency_cleanup();
}

}  // namespace korvi::engine
