#pragma once
#include <deque>
#include <optional>
#include <string>

#include "engine/connect_ports.h"
#include "nodes/app_state.h"

namespace korvi::engine {

// What one second of a session shows: the timer, the rates and the totals since connecting.
struct SessionTick {
  bool connected = false;
  std::string timer;     // "HH:MM:SS" since session_start, hours not wrapped
  double down_rate = 0;  // bytes per second
  double up_rate = 0;
  bool counters_read = false;  // the system byte counters answered this tick
  // Bytes since the connection's start counters; absent without them.
  std::optional<unsigned long long> received, sent;
};

// The per-second sampling of the system byte counters. _io_start and _io_prev live in the state
// (the connect run seeds them, the teardown clears them); the two rate histories live here.
class SessionCounters {
 public:
  static constexpr std::size_t kHistory = 60;

  SessionCounters(nodes::AppState& state, SystemInfo& system);

  // One tick at wall-clock time now (seconds). Not connected: both histories get a 0.
  SessionTick _tick(double now);

  // Oldest first, always kHistory values.
  std::deque<double> speed_history() const { return _speed_hist; }
  std::deque<double> upload_history() const { return _speed_up_hist; }

 private:
  void push(double down, double up);

  nodes::AppState& state_;
  SystemInfo& system_;
  std::deque<double> _speed_hist;
  std::deque<double> _speed_up_hist;
};

}  // namespace korvi::engine
