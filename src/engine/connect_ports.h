#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "cores/core_launch.h"
#include "nodes/app_state.h"
#include "service/ui_timers.h"

// What the connect engine needs from the rest of the program, each as a narrow interface so the
// whole workflow runs against fakes in unit tests and against the real pieces in the program.
// An adapter may throw; the engine turns any exception into the failure of the step.
namespace korvi::engine {

struct StepResult {
  bool ok = true;
  std::string error;  // Russian text for the user when !ok
  static StepResult success() { return {}; }
  static StepResult failure(std::string text) { return {false, std::move(text)}; }
};

// Starting, watching and stopping the two cores.
class CoreControl {
 public:
  virtual ~CoreControl() = default;
  virtual void _kill_xray() = 0;  // stops our Xray and sweeps orphans (also our sing-box)
  virtual bool _ports_busy() = 0;
  virtual StepResult _spawn_xray() = 0;
  virtual bool _wait_for_ports(double timeout) = 0;
  virtual StepResult _spawn_singbox() = 0;
  virtual void _stop_singbox() = 0;
  virtual bool singbox_exe_exists() = 0;
  // The watched process exists and has not exited.
  virtual bool xray_running() = 0;
  virtual bool singbox_running() = 0;
  // Start-up sweep of a core left by an earlier run.
  virtual void kill_orphans_at_start() = 0;
  // Before the proxy core starts: the reason the core found cannot carry this configuration, or
  // absent; the configuration may be adapted to that core's names.
  virtual std::optional<std::string> fit_xray_config(std::string& config) {
    (void)config;
    return std::nullopt;
  }
  // The TUN core may create its interface without the process's own rights.
  virtual bool singbox_holds_right() { return false; }
  // What the user must do for TUN's right here; absent: the administrator text.
  virtual std::optional<std::string> tun_right_text() { return std::nullopt; }
  virtual std::string singbox_missing_text() { return cores::ERR_SINGBOX_MISSING; }
};

struct BuiltConfig {
  std::optional<std::string> config;  // the file text the core reads
  std::string error;                  // the builder's own Russian text when config is absent
};

class ConfigBuilders {
 public:
  virtual ~ConfigBuilders() = default;
  virtual BuiltConfig build_xray_config(const nodes::ServerNode& node, bool dns_leak, bool kill_switch,
                                        bool turbo) = 0;
  virtual BuiltConfig build_singbox_config(const nodes::ServerNode& node) = 0;
};

struct ProbeOutcome {
  bool ok = false;
  std::optional<app::json> geo;
};

class TunnelProbes {
 public:
  virtual ~TunnelProbes() = default;
  virtual ProbeOutcome _probe_tunnel() = 0;
  virtual bool _is_admin() = 0;
  virtual bool _wait_tun(double timeout) = 0;
  virtual std::optional<app::json> _probe_tun() = 0;
};

// The system proxy guard; enable and restore also start and release the crash watcher.
class ProxyGuard {
 public:
  virtual ~ProxyGuard() = default;
  virtual StepResult enable() = 0;
  virtual StepResult restore() = 0;
  virtual bool is_ours() = 0;
  virtual StepResult apply_ours() = 0;
  virtual void notify() = 0;
  // Start-up heal: true when something was changed; error text when it failed.
  virtual std::pair<bool, std::string> heal_on_startup() = 0;
};

// The kill switch's firewall. Calls may block briefly on the system's tool.
class FirewallGuard {
 public:
  virtual ~FirewallGuard() = default;
  // Lets only the core's traffic to node out (and the local networks when lan); the Russian
  // text for the user when the firewall could not be set, nothing otherwise.
  virtual std::optional<std::string> arm(const nodes::ServerNode& node, bool lan) = 0;
  virtual void release() = 0;
  virtual bool armed() = 0;
};

class NodeRanking {
 public:
  virtual ~NodeRanking() = default;
  // Indices of nodes, fastest first (a fresh measurement starting from cached).
  virtual std::vector<int> _rank_nodes(const std::vector<nodes::ServerNode>& nodes,
                                       const std::map<std::string, std::optional<int>>& cached) = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual std::optional<nodes::IoTotals> io_totals() = 0;
  virtual void flush_dns() = 0;
  virtual double now() = 0;  // wall clock, seconds since the epoch
  // Pause of a worker; returns early (true) when closing is raised.
  virtual bool pause(const app::Event& closing, double seconds) = 0;
};

// Follow-ups that belong to other areas: lookups, measurements, usage events.
class SessionServices {
 public:
  virtual ~SessionServices() = default;
  virtual void _update_my_real_ip_async() = 0;
  virtual void _measure_active_async() = 0;
  virtual void post_usage_event(const std::string& event) = 0;  // failures ignored
};

// Timers on the UI thread (or the headless client's loop), shared with the account session.
using UiTimers = service::UiTimers;

struct ConnectPorts {
  CoreControl& cores;
  ConfigBuilders& configs;
  TunnelProbes& probes;
  ProxyGuard& proxy;
  NodeRanking& ranking;
  SystemInfo& system;
  SessionServices& services;
  UiTimers& timers;
  FirewallGuard* firewall = nullptr;  // none: the kill switch only re-applies the proxy
};

}  // namespace korvi::engine
