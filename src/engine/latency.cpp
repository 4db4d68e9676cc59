/*
 * Measures TCP connect times to the nodes, stores them in the shared state and, in automatic mode,
 * moves the active index to the fastest node. A background loop runs rounds that either rank the
 * whole list or measure the active node alone, and user actions start one-off threads for similar
 * work. Figures go into the state first, and the display is then updated through the UI queue. The
 * threads work on a copy of the server list, so a position found in the copy is checked against
 * the live list before it becomes the active index.
 */
#include "engine/latency.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/log.h"
#include "app/text.h"
#include "engine/probes.h"
#include "nodes/server_node.h"

namespace korvi::engine {

using app::UiQueue, app::log_line, app::trim_ws;
using nodes::AppState, nodes::ServerNode, nodes::_server_key, nodes::field;

namespace {

constexpr double kActiveTimeout = 2.5;
constexpr double kLoopRankTimeout = 1.2;
// A measurement still running this long after its time-out has no fresh result.
constexpr double kRankGrace = 1.2;

// Gives -1 for an empty list. Otherwise a stale index is pulled to the nearest valid one: 7 in a
// list of 3 becomes 2, and a negative one becomes 0.
int clamp_index(int idx, std::size_t size) {
  if (size == 0) return -1;
  return std::clamp(idx, 0, static_cast<int>(size) - 1);
}

}  // namespace

LatencyService::LatencyService(AppState& state, UiQueue& ui, LatencyDisplay& display,
                               app::ShellDisplay& shell, platform::TcpConnector& connector,
                               std::function<void()> save_settings)
    : state_(state),
      ui_(ui),
      display_(display),
      shell_(shell),
      connector_(connector),
      save_settings_(std::move(save_settings)) {}

std::optional<int> LatencyService::measure(const ServerNode& node, double timeout) {
  return tcp_latency(connector_, field(node, "ip"), node["port"], timeout);
}

// Merges fresh measurements into the earlier ones, writes the merged figure of each node back to
// the state and returns node positions. A node that does not answer this time keeps its last known
// figure, so a single lost handshake does not push it to the end.
std::vector<int> LatencyService::_rank_nodes(const std::vector<ServerNode>& servers,
                                             const std::optional<PingMap>& pings, double timeout) {
  PingMap priv = pings ? *pings : state_.pings_copy();

  // Every node at once, multiplexed on a few threads; a node still unfinished at the deadline
  // has no fresh result.
  std::vector<platform::ConnectTarget> targets;
  // Nodes without a host or a usable port are left out of targets, so the two lists can differ in
  // length. If the first of three nodes has no address, slot_of is {1, 2}.
  std::vector<std::size_t> slot_of;  // target index -> node position
  for (std::size_t i = 0; i < servers.size(); ++i) {
    std::string host = trim_ws(field(servers[i], "ip"));
    auto port = latency_port(servers[i]["port"]);
    if (host.empty() || !port) continue;
    targets.push_back({host, *port});
    slot_of.push_back(i);
  }
  std::vector<std::optional<int>> fresh(servers.size());
  // If the batch throws, fresh stays empty and the order rests on the earlier figures alone.
  try {
    auto measured = connector_.handshake_many(targets, timeout, timeout + kRankGrace);
    for (std::size_t t = 0; t < measured.size() && t < slot_of.size(); ++t)
      if (measured[t]) fresh[slot_of[t]] = std::max(1, static_cast<int>(*measured[t]));
  } catch (...) {
  }

  std::vector<std::optional<int>> value(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const std::string key = _server_key(servers[i]);
    if (fresh[i]) {
      priv[key] = fresh[i];
    } else if (!priv.count(key)) {
      priv[key] = std::nullopt;  // never measured: unreachable
    }                            // else: keeps its earlier value
    value[i] = priv[key];
    state_.set_ping(key, priv[key]);
  }

  std::vector<int> order(servers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // false sorts before true, so measured nodes come ahead of unreachable ones and the smaller time
  // wins among them: 80, none, 35 gives the order 2, 0, 1. The stable sort keeps list order
  // between equal times.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    auto ka = std::make_pair(!value[a].has_value(), value[a].value_or(9999));
    auto kb = std::make_pair(!value[b].has_value(), value[b].value_or(9999));
    return ka < kb;
  });
  return order;
}

void LatencyService::loop_round() {
  const bool auto_on = state_.auto_node_mode.load();
  std::vector<ServerNode> copy = state_.servers_copy();
  if (copy.empty()) return;
  if (auto_on && !state_._connecting.load() && !state_.is_connected.load()) {
    auto order = _rank_nodes(copy, std::nullopt, kLoopRankTimeout);
    // A connect may have started while the ranking ran; the run then orders its own candidates.
    if (!order.empty() && order.front() != state_.active_server_idx.load() && !state_._connecting.load() &&
        !state_.is_connected.load()) {
      bool set = false;
      {
        // The list may have become shorter since it was copied, so the position is compared with
        // its present size and stored under the same lock.
        std::lock_guard lock(state_._state_lock);
        if (static_cast<std::size_t>(order.front()) < state_.servers.size()) {
          state_.active_server_idx.store(order.front());
          set = true;
        }
      }
      if (set) ui_.post([self = shared_from_this()] { self->display_._refresh_active_server_info(); });
    }
    ui_.post([self = shared_from_this()] { self->display_._refresh_ping_labels(); });
  } else {
    // Also taken in automatic mode while a connection is up or being made: the active node is then
    // left as it is and just measured.
    measure_active();
  }
}

void LatencyService::measure_active() {
  std::vector<ServerNode> copy = state_.servers_copy();
  int idx = clamp_index(state_.active_server_idx.load(), copy.size());
  if (idx < 0) return;
  const ServerNode& node = copy[static_cast<std::size_t>(idx)];
  auto ms = measure(node, kActiveTimeout);
  // A failed measurement replaces the stored figure here, whereas a ranking keeps the earlier one.
  state_.set_ping(_server_key(node), ms);
  ui_.post([self = shared_from_this(), ms] { self->display_._apply_latency(ms); });
}

void LatencyService::_latency_loop() {
  {
    std::lock_guard lock(loop_mutex_);
    loop_running_ = true;
  }
  while (!final_close_.load()) {
    // Read before the round, so a mode switched during the round changes the pause from the next
    // pass on.
    const double pause = state_.auto_node_mode.load() ? pauses_.auto_on : pauses_.auto_off;
    // An exception costs one round, not the loop; the round is still counted below.
    try {
      loop_round();
    } catch (...) {
    }
    rounds_.fetch_add(1);
    if (final_close_.load()) break;
    // The event is raised both by a final close and by a repair, and final_close_ tells the two
    // apart.
    if (state_._app_closing.wait_for_seconds(pause)) {
      // A network repair holds the event up for a while: wait for it to pass, then go on.
      while (!final_close_.load() && state_._app_closing.is_set())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  {
    // Lowered under the mutex that close_for_good() waits with, so the change cannot slip in
    // between its check and its sleep and leave the notification unheard.
    std::lock_guard lock(loop_mutex_);
    loop_running_ = false;
  }
  loop_left_.notify_all();
}

void LatencyService::start_loop() {
  {
    std::lock_guard lock(loop_mutex_);
    loop_running_ = true;  // so a close right after the start still waits for it
  }
  std::thread([self = shared_from_this()] { self->_latency_loop(); }).detach();
}

void LatencyService::close_for_good() {
  // Set before the event is raised: a loop woken by the event must already see the final close, or
  // it would take the event for a repair and wait for it to pass.
  final_close_.store(true);
  state_._app_closing.set();
  // A ranking under way ends within its time-out plus the grace.
  std::unique_lock lock(loop_mutex_);
  // The wait is bounded at 1.2 + 1.2 + 0.5 = 2.9 seconds, and it returns at once when no loop is
  // running.
  loop_left_.wait_for(lock, std::chrono::duration<double>(kLoopRankTimeout + kRankGrace + 0.5),
                      [this] { return !loop_running_; });
}

void LatencyService::_measure_active_async() {
  std::thread([self = shared_from_this()] {
    try {
      self->measure_active();
    } catch (...) {
    }
  }).detach();
}

// Measures the nodes one after another and writes the figures to the state after the last one, so
// a run ended by the final close leaves the stored figures untouched. Results are kept by node
// key: entries sharing a key are counted once in the toast.
void LatencyService::_ping_all() {
  shell_.toast("Проверяю все узлы...", app::Tone::accent, 1500);
  std::thread([self = shared_from_this()] {
    try {
      std::vector<ServerNode> copy = self->state_.servers_copy();
      PingMap results;
      for (const auto& node : copy) {
        if (self->final_close_.load()) return;
        results[_server_key(node)] = self->measure(node, kActiveTimeout);
      }
      int alive = 0;
      for (const auto& [key, ms] : results) {
        self->state_.set_ping(key, ms);
        if (ms) ++alive;
      }
      const int count = static_cast<int>(results.size());
      // The outer level says whether there is an active node at all, the inner one whether it
      // answered. With an empty list the latency display is left alone; a node that did not answer
      // is shown without a figure.
      std::optional<std::optional<int>> active;
      int idx = clamp_index(self->state_.active_server_idx.load(), copy.size());
      if (idx >= 0) {
        auto stored = self->state_.ping_of(_server_key(copy[static_cast<std::size_t>(idx)]));
        active = stored ? *stored : std::optional<int>();
      }
      self->ui_.post([self, alive, count, active] {
        self->display_._refresh_ping_labels();
        self->shell_.toast(
            "Готово: " + std::to_string(alive) + " из " + std::to_string(count) + " узлов на связи",
            app::Tone::success, 2200);
        if (active) self->display_._apply_latency(*active);
      });
    } catch (...) {
    }
  }).detach();
}

void LatencyService::_set_auto_node(bool enabled) {
  if (!enabled) return;
  // exchange() lets just the call that really switches the mode on save the settings and start a
  // ranking; repeated calls end here.
  const bool was_off = !state_.auto_node_mode.exchange(true);
  if (!was_off) return;
  try {
    if (save_settings_) save_settings_();  // the store logs its own failure
  } catch (...) {
  }
  _auto_pick_best();
  shell_.toast("Авто-выбор узла включён", app::Tone::accent, 1800);
}

void LatencyService::_auto_pick_best() {
  std::thread([self = shared_from_this()] {
    try {
      std::vector<ServerNode> copy = self->state_.servers_copy();
      auto order = self->_rank_nodes(copy, std::nullopt, 1.4);
      // Checked after the ranking, because a connection may have started meanwhile and its node
      // must not be changed under it.
      if (!order.empty() && !self->state_.is_connected.load() && !self->state_._connecting.load()) {
        bool set = false;
        {
          std::lock_guard lock(self->state_._state_lock);
          if (static_cast<std::size_t>(order.front()) < self->state_.servers.size()) {
            self->state_.active_server_idx.store(order.front());
            set = true;
          }
        }
        if (set) self->ui_.post([self] { self->display_._refresh_active_server_info(); });
      }
      // Posted even when the active node stays the same, since the ranking has updated the stored
      // figures.
      self->ui_.post([self] { self->display_._refresh_ping_labels(); });
    } catch (const std::exception& e) {
      log_line(std::string("Авто-выбор узла: ") + e.what());
    } catch (...) {
      log_line("Авто-выбор узла: неизвестная ошибка");
    }
  }).detach();
}

}  // namespace korvi::engine
