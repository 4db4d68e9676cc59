#pragma once
// What the connection display reads from the engine and the few user actions it passes on. The
// window's source is the Application; a window over a test engine gets a LocalSource, whose state
// a test sets by hand.
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

class ApplicationSource final : public ConnectionSource {
 public:
  explicit ApplicationSource(engine::Application& app) : app_(app) {}
  nodes::AppState& state() override { return app_.state(); }
  engine::SessionTick tick(double now) override { return app_.tick(now); }
  std::deque<double> down_history() override { return app_.counters().speed_history(); }
  std::deque<double> up_history() override { return app_.counters().upload_history(); }
  engine::Diagnostics diagnostics() override { return app_.diagnostics(); }
  std::optional<std::string> save_settings() override { return app_.settings().save(); }
  void select_node(int index) override { app_.select_node(index); }

 private:
  engine::Application& app_;
};

// A state of its own with the engine's counters over settable system totals.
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

}  // namespace korvi::ui
