#pragma once
// What the connection display reads from the engine and the few user actions it passes on; the
// engine port hands it out (ApplicationSource over the Application).
#include <deque>
#include <optional>
#include <string>

#include "engine/application.h"
#include "engine/session_counters.h"
#include "nodes/app_state.h"

namespace korvi::ui {

class ConnectionSource {
 public:
  virtual ~ConnectionSource() = default;
  virtual nodes::AppState& state() = 0;
  // One second of the session: timer, rates, totals (the histories get their samples here).
  virtual engine::SessionTick tick(double now) = 0;
  virtual std::deque<double> down_history() = 0;
  virtual std::deque<double> up_history() = 0;
  virtual engine::Diagnostics diagnostics() = 0;
  // Writes the data file; the failure text, or nothing.
  virtual std::optional<std::string> save_settings() = 0;
  // The select operation of the node list; it refuses while a connection is up or under way.
  virtual void select_node(int index) = 0;
};

}  // namespace korvi::ui
