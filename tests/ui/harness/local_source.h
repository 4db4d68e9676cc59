#pragma once
// The connection display's source for a window over the fake engine: a state of its own with the
// engine's counters over settable system totals. A test sets the state through the helpers, which
// take the locks the engine would.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/session_counters.h"
#include "nodes/app_state.h"
#include "nodes/settings.h"
#include "ui/pages/connection_source.h"

namespace korvi::ui::testing {

class LocalSource final : public ConnectionSource, private engine::SystemInfo {
 public:
  LocalSource() : counters_(state_, *this) {}
  nodes::AppState& state() override { return state_; }
  engine::SessionTick tick(double now) override { return counters_._tick(now); }
  std::deque<double> down_history() override { return counters_.speed_history(); }
  std::deque<double> up_history() override { return counters_.upload_history(); }
  engine::Diagnostics diagnostics() override { return diagnostics_; }
  std::optional<std::string> save_settings() override {
    ++saves;
    return std::nullopt;
  }
  void select_node(int index) override { selected.push_back(index); }

  // The node list and the active node's country line, as the node store sets them.
  void set_nodes(const std::vector<nodes::ServerNode>& list, int active = 0) {
    std::lock_guard lock(state_._state_lock);
    state_.servers = list;
    state_.active_server_idx = active;
    state_.server_country = list.empty() ? "Нет серверов" : list[0].value("country", "Неизвестно");
  }
  void set_mode(const std::string& mode) {
    std::lock_guard lock(state_._state_lock);
    state_.vpn_mode = mode;
  }
  // The session's counters start from the current system totals, as a connect run's commit does.
  void start_counting(double now) {
    std::lock_guard lock(state_._proxy_lock);
    const nodes::IoTotals t = totals.value_or(nodes::IoTotals{});
    state_._io_start = t;
    state_._io_prev = nodes::IoSample{now, t.received, t.sent};
  }
  void stop_counting() {
    std::lock_guard lock(state_._proxy_lock);
    state_._io_start.reset();
    state_._io_prev.reset();
  }
  nodes::Switches switches() {
    nodes::Switches w;
    w.tun = state_.vpn_mode_now() == "tun";
    w.dns_leak = state_.dns_leak_mode;
    w.kill_switch = state_.kill_switch_mode;
    w.auto_reconnect = state_.auto_reconnect_mode;
    w.auto_failover = state_.auto_failover_mode;
    w.always_on = state_.always_on_mode;
    w.turbo = state_.turbo_mode;
    return w;
  }
  void set_switches(const nodes::Switches& w) {
    set_mode(w.tun ? "tun" : "proxy");
    state_.dns_leak_mode = w.dns_leak;
    state_.kill_switch_mode = w.kill_switch;
    state_.auto_reconnect_mode = w.auto_reconnect;
    state_.auto_failover_mode = w.auto_failover;
    state_.always_on_mode = w.always_on;
    state_.turbo_mode = w.turbo;
  }
  engine::StatusView status() {
    return {state_.is_connected.load(), state_._connecting.load(), state_.server_country_now()};
  }

  std::optional<nodes::IoTotals> totals;  // what the system counters answer; absent: a failed read
  engine::Diagnostics diagnostics_;
  int saves = 0;
  std::vector<int> selected;

 private:
  std::optional<nodes::IoTotals> io_totals() override { return totals; }
  void flush_dns() override {}
  double now() override { return 0; }
  bool pause(const app::Event&, double) override { return false; }

  nodes::AppState state_;
  engine::SessionCounters counters_;
};

}  // namespace korvi::ui::testing
