#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/ui_queue.h"
#include "engine/connect_display.h"
#include "engine/connect_engine.h"
#include "engine/latency_display.h"
#include "engine/loop_timers.h"
#include "nodes/node_display.h"
#include "service/account_display.h"
#include "service/geo_display.h"

namespace korvi {
class NodeStore;
class ProxySettings;
class ProxyWatcher;
namespace service {
class AccountSession;
class GeoLookup;
class UsageEvents;
}  // namespace service
namespace platform {
class InternetSettings;
class UrlOpener;
class DataProtection;
class OsInfo;
}  // namespace platform
}  // namespace korvi

namespace korvi::engine {

class CoreProcesses;
class Probes;
class LatencyService;
class RealConfigBuilders;
class WatchedProxyGuard;
class RealSystemInfo;
class StateAccountGate;
class CallbackServices;

struct ApplicationDisplays {
  ConnectDisplay& connect;
  LatencyDisplay& latency;
  NodeDisplay& nodes;
  service::GeoDisplay& geo;
  service::AccountDisplay& account;
};

struct ApplicationOptions {
  std::string proxy_store;                // "", "gnome" or "file"
  std::filesystem::path watcher_program;  // runs "sysproxy watch" for the crash watcher; empty: none
  std::optional<std::string> mode;        // "tun" or "proxy" for this run only
  ConnectOptions connect;                 // paths default to the data directory's files
};

// The program without its window: every runtime piece composed on one AppState. The window
// will hold one of these; the headless client drives it from its own loop. The displays must
// outlive it: callables still queued run while it is destroyed.
class Application {
 public:
  Application(ApplicationDisplays displays, ApplicationOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The engine's steps of the start-up order: heal the proxy, sweep an orphaned core, register
  // the clean-up at exit, start the latency loop and the node country lookup, look up the public IP.
  void startup();
  // One pass of the UI thread: queued callables, then due timers.
  void pump();
  // The engine's part of the final close.
  void finish_close();
  void emergency_cleanup();

  AppState& state() { return state_; }
  UiQueue& ui() { return ui_; }
  LoopTimers& timers() { return timers_; }
  ConnectEngine& connect() { return *connect_; }
  NodeStore& nodes() { return *store_; }
  LatencyService& latency() { return *latency_; }
  service::AccountSession& account() { return *account_; }

 private:
  AppState state_;
  UiQueue ui_;
  LoopTimers timers_;
  ApplicationDisplays displays_;
  ApplicationOptions options_;
  std::string stored_mode_;

  std::unique_ptr<platform::DataProtection> protection_;
  std::unique_ptr<NodeStore> store_;
  std::unique_ptr<platform::InternetSettings> proxy_store_;
  std::unique_ptr<ProxySettings> proxy_settings_;
  std::unique_ptr<ProxyWatcher> watcher_;
  std::unique_ptr<platform::OsInfo> os_;
  std::unique_ptr<service::UsageEvents> usage_;
  std::unique_ptr<service::GeoLookup> geo_;
  std::unique_ptr<CoreProcesses> cores_;
  std::unique_ptr<Probes> probes_;
  std::shared_ptr<LatencyService> latency_;
  std::unique_ptr<RealConfigBuilders> configs_;
  std::unique_ptr<WatchedProxyGuard> guard_;
  std::unique_ptr<RealSystemInfo> system_;
  std::unique_ptr<StateAccountGate> gate_;
  std::unique_ptr<CallbackServices> services_;
  std::unique_ptr<ConnectEngine> connect_;
  std::unique_ptr<platform::UrlOpener> url_opener_;
  std::unique_ptr<service::AccountSession> account_;
};

}  // namespace korvi::engine
