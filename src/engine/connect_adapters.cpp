/*
 * Connects the engine's abstract ports to the config builders, the system proxy settings and the
 * network counters. Most methods forward a call and translate its outcome into the engine's own
 * result types. The proxy guard also ties the watcher process to enabling and restoring the proxy.
 * The settings, watcher and interfaces are held by reference, so their owner must keep them alive
 * longer than these adapters.
 */
#include "engine/connect_adapters.h"

#include <chrono>

#include "cores/core_launch.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"

namespace korvi::engine {

using app::Event;
using cores::TUN_ADDRESS_PREFIX;
using nodes::IoTotals, nodes::ServerNode;
using sysproxy::HealResult, sysproxy::ProxyError, sysproxy::ProxySettings, sysproxy::ProxyWatcher,
    sysproxy::RestoreResult;

namespace {
// Turns either builder's result into a BuiltConfig that holds a config with an empty error, or no
// config and the error text.
template <class R>
BuiltConfig to_built(const R& result) {
  if (result.ok()) return {result.value(), {}};
  return {std::nullopt, result.error()};
}
}  // namespace

BuiltConfig RealConfigBuilders::build_xray_config(const ServerNode& node, bool dns_leak, bool kill_switch,
                                                  bool turbo) {
  // The qualified name is needed: a plain build_xray_config would find this member function
  // instead of the free one.
  return to_built(korvi::cores::build_xray_config(node, dns_leak, kill_switch, turbo));
}

BuiltConfig RealConfigBuilders::build_singbox_config(const ServerNode& node) {
  return to_built(korvi::cores::build_singbox_config(node));
}

WatchedProxyGuard::WatchedProxyGuard(ProxySettings& settings, ProxyWatcher& watcher, WatcherLaunch launch)
    : settings_(settings), watcher_(watcher), launch_(std::move(launch)) {}

StepResult WatchedProxyGuard::enable() {
  // A failed enable returns before the watcher is started.
  if (ProxyError err = settings_.enable()) return StepResult::failure(*err);
  // A watcher that cannot start is logged by the watcher; the session goes on without it.
  if (!launch_.cli_path.empty()) watcher_.start(launch_.cli_path, launch_.data_dir, launch_.store_kind);
  return {};
}

StepResult WatchedProxyGuard::restore() {
  RestoreResult r = settings_.restore();
  // The watcher is stopped only after the restore attempt, and also when that attempt failed; the
  // error is reported afterwards.
  watcher_.stop();
  if (r.error) return StepResult::failure(*r.error);
  return {};
}

bool WatchedProxyGuard::is_ours() {
  return settings_.is_ours();
}

// Writes our values again without touching the watcher, which only enable() starts.
StepResult WatchedProxyGuard::apply_ours() {
  if (ProxyError err = settings_.apply_ours()) return StepResult::failure(*err);
  return {};
}

void WatchedProxyGuard::notify() {
  settings_.notify();
}

std::pair<bool, std::string> WatchedProxyGuard::heal_on_startup() {
  HealResult r = settings_.heal_on_startup();
  return {r.healed, r.error.value_or("")};
}

RealSystemInfo::RealSystemInfo(platform::NetInterfaces& interfaces, std::function<void()> flush)
    : interfaces_(interfaces), flush_(std::move(flush)) {}

std::optional<IoTotals> RealSystemInfo::io_totals() {
  // In TUN mode every byte passes the tunnel's interface and then the link below it.
  auto c = interfaces_.byte_counters_beside_tunnel(TUN_ADDRESS_PREFIX);
  // No reading is passed on as an empty value, so the caller can tell it from a count of zero.
  if (!c) return std::nullopt;
  return IoTotals{c->received, c->sent};
}

void RealSystemInfo::flush_dns() {
  // Calling an empty std::function would throw, so a missing flush callable makes this a no-op.
  if (flush_) flush_();
}

// Wall-clock seconds since the epoch with a fraction; the value can jump when the system clock is
// adjusted.
double RealSystemInfo::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool RealSystemInfo::pause(const Event& closing, double seconds) {
  return closing.wait_for_seconds(seconds);
}

}  // namespace korvi::engine
