#pragma once
#include <optional>

namespace korvi::engine {

// Display steps of the latency measurements; called on the UI thread only (background threads
// post them through the UI queue).
class LatencyDisplay {
 public:
  virtual ~LatencyDisplay() = default;
  // The active node's latency on the home tile and the statistics chip, then the cards' pings.
  virtual void _apply_latency(std::optional<int> ms) = 0;
  // The node cards' ping labels from the current measurements.
  virtual void _refresh_ping_labels() = 0;
  virtual void _refresh_active_server_info() = 0;
};

}  // namespace korvi::engine
