/*
 * Measures the delay of chosen servers on a detached worker and hands each result back through the
 * worker gate. The worker uses copies taken under the state lock, so later edits of the server
 * list do not disturb a run. The shared flag real_delaying_ keeps a second run from starting
 * before the first has reported its end.
 */
#include "engine/application.h"
#include "service/worker_gate.h"

namespace korvi::engine {

using app::json;
using nodes::ServerNode, nodes::_server_key;

bool Application::measure_real_delay(
    const std::vector<int>& indices,
    std::function<void(const std::string& key, const RealDelayResult&)> shown, std::function<void()> done) {
  if (*real_delaying_) return false;
  std::vector<ServerNode> nodes;
  std::vector<std::string> keys;
  json settings;
  {
    std::lock_guard lock(state_._state_lock);
    for (int i : indices) {
      // Bad indices are skipped: with 3 servers, {0, 5, 2} gives two nodes, and keys[1] belongs to
      // server 2.
      if (i < 0 || static_cast<std::size_t>(i) >= state_.servers.size()) continue;
      nodes.push_back(state_.servers[static_cast<std::size_t>(i)]);
      keys.push_back(_server_key(nodes.back()));
    }
    settings = state_._raw_settings;
  }
  if (nodes.empty()) return false;
  *real_delaying_ = true;
  auto running = real_delaying_;
  auto gate = tunnel_gate_;
  auto cancel = real_delay_cancel_;
  auto* results = &real_delays_;
  const bool started = service::start_detached(
      real_delay_in_flight_,
      [=, nodes = std::move(nodes), keys = std::move(keys), endpoints = Endpoints::from_settings(settings)] {
        RealDelay meter(endpoints);
        meter.measure_all(
            nodes,
            [&](std::size_t i, const RealDelayResult& r) {
              // The key is copied because the callback may run after the worker's own vectors are
              // gone.
              service::WorkerGate::post(gate, [results, key = keys[i], r, shown] {
                (*results)[key] = r;
                if (shown) shown(key, r);
              });
            },
            cancel.get());
        service::WorkerGate::post(gate, [running, done] {
          *running = false;
          if (done) done();
        });
      });
  // Without a worker the final callback never comes, so the flag is cleared here, or later calls
  // would be refused.
  if (!started) *real_delaying_ = false;
  return started;
}

}  // namespace korvi::engine
