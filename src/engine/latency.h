#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "app/shell_display.h"
#include "app/ui_queue.h"
#include "engine/connect_ports.h"
#include "engine/latency_display.h"
#include "nodes/app_state.h"
#include "platform/tcp_connect.h"

namespace korvi::engine {

using PingMap = std::map<std::string, std::optional<int>>;

// Latency measurements and the automatic choice of the fastest node. Background threads hold a
// shared_ptr to the service, so create it with std::make_shared.
class LatencyService : public NodeRanking, public std::enable_shared_from_this<LatencyService> {
 public:
  struct Pauses {
    double auto_on = 10.0;
    double auto_off = 5.0;
  };

  LatencyService(nodes::AppState& state, app::UiQueue& ui, LatencyDisplay& display, app::ShellDisplay& shell,
                 platform::TcpConnector& connector, std::function<void()> save_settings);

  // Indices into servers, best first. pings: the map to start from, absent for the current _pings.
  std::vector<int> _rank_nodes(const std::vector<nodes::ServerNode>& servers,
                               const std::optional<PingMap>& pings, double timeout = 1.4);
  std::vector<int> _rank_nodes(const std::vector<nodes::ServerNode>& servers,
                               const PingMap& cached) override {
    return _rank_nodes(servers, std::optional<PingMap>(cached), 1.4);
  }

  // Runs the loop on the calling thread until the final close.
  void _latency_loop();
  // Starts the loop on its own detached thread.
  void start_loop();
  void _measure_active_async();
  void _ping_all();
  void _set_auto_node(bool enabled);
  void _auto_pick_best();

  // The final close: ends the loop for good and waits (a few seconds at most) until the loop has
  // left, so the state it reads may go away afterwards. A network repair only raises
  // _app_closing for a while; the loop then goes on once it is cleared.
  void close_for_good();
  bool closing_for_good() const { return final_close_.load(); }

  void set_pauses(Pauses pauses) { pauses_ = pauses; }
  // Completed rounds of the loop (for observers and tests).
  int rounds() const { return rounds_.load(); }

 private:
  std::optional<int> measure(const nodes::ServerNode& node, double timeout);
  void loop_round();
  void measure_active();

  nodes::AppState& state_;
  app::UiQueue& ui_;
  LatencyDisplay& display_;
  app::ShellDisplay& shell_;
  platform::TcpConnector& connector_;
  std::function<void()> save_settings_;
  Pauses pauses_;
  std::atomic<bool> final_close_{false};
  std::mutex loop_mutex_;
  std::condition_variable loop_left_;
  bool loop_running_ = false;
  std::atomic<int> rounds_{0};
};

}  // namespace korvi::engine
