#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "engine/connect_engine.h"
#include "engine/connect_ports.h"
#include "nodes/app_state.h"
#include "platform/net_interfaces.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_watcher.h"

// The connect engine's ports on the program's real pieces.
namespace korvi::engine {

class RealConfigBuilders final : public ConfigBuilders {
 public:
  BuiltConfig build_xray_config(const nodes::ServerNode& node, bool dns_leak, bool kill_switch,
                                bool turbo) override;
  BuiltConfig build_singbox_config(const nodes::ServerNode& node) override;
};

// The guard plus the crash watcher: the watcher runs exactly while our values are switched on.
class WatchedProxyGuard final : public ProxyGuard {
 public:
  struct WatcherLaunch {
    std::filesystem::path cli_path;  // the program that runs "sysproxy watch"; empty: no watcher
    std::filesystem::path data_dir;
    std::string store_kind;
  };
  WatchedProxyGuard(sysproxy::ProxySettings& settings, sysproxy::ProxyWatcher& watcher, WatcherLaunch launch);
  StepResult enable() override;
  StepResult restore() override;
  bool is_ours() override;
  StepResult apply_ours() override;
  void notify() override;
  std::pair<bool, std::string> heal_on_startup() override;

 private:
  sysproxy::ProxySettings& settings_;
  sysproxy::ProxyWatcher& watcher_;
  WatcherLaunch launch_;
};

class RealSystemInfo final : public SystemInfo {
 public:
  RealSystemInfo(platform::NetInterfaces& interfaces, std::function<void()> flush);
  std::optional<nodes::IoTotals> io_totals() override;
  void flush_dns() override;
  double now() override;
  bool pause(const app::Event& closing, double seconds) override;

 private:
  platform::NetInterfaces& interfaces_;
  std::function<void()> flush_;
};

// Signed in and not blocked, read from the state the account session keeps.
class StateAccountGate final : public AccountGate {
 public:
  explicit StateAccountGate(nodes::AppState& state) : state_(state) {}
  bool signed_in() override { return !state_.auth_token.empty(); }
  bool banned() override { return state_.auth_banned.load(); }

 private:
  nodes::AppState& state_;
};

// Follow-ups by plain callables, so the composition root wires whichever services it has.
class CallbackServices final : public SessionServices {
 public:
  std::function<void()> update_ip, measure_active;
  std::function<void(const std::string&)> usage;
  void _update_my_real_ip_async() override {
    if (update_ip) update_ip();
  }
  void _measure_active_async() override {
    if (measure_active) measure_active();
  }
  void post_usage_event(const std::string& event) override {
    if (usage) usage(event);
  }
};

}  // namespace korvi::engine
