#pragma once
// What the servers page reads of the stored nodes: small snapshots taken under the state lock, so
// the window never holds the lock itself and never copies the whole list to show a few rows.
#include <optional>

#include "engine/real_delay.h"

namespace korvi::engine {

struct NodeViewState {
  int count = 0;
  int active = 0;     // the active position, 0 when the stored one lay beyond the list
  bool busy = false;  // connected or connecting
  bool auto_node = false;
};

// The figures of one node key that change between redraws.
struct NodeLive {
  std::optional<int> ping;
  bool failed = false;
  std::optional<RealDelayResult> real_delay;  // the last result, absent when never measured
};

}  // namespace korvi::engine
