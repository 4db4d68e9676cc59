#include "engine/session_counters.h"

#include <algorithm>
#include <mutex>

#include "app/format.h"

namespace korvi::engine {

using app::timer_text;
using nodes::AppState, nodes::IoSample, nodes::IoTotals;

SessionCounters::SessionCounters(AppState& state, SystemInfo& system)
    : state_(state), system_(system), _speed_hist(kHistory, 0.0), _speed_up_hist(kHistory, 0.0) {}

void SessionCounters::push(double down, double up) {
  _speed_hist.push_back(down);
  _speed_up_hist.push_back(up);
  while (_speed_hist.size() > kHistory) _speed_hist.pop_front();
  while (_speed_up_hist.size() > kHistory) _speed_up_hist.pop_front();
}

namespace {

// A counter that went backwards (an adapter reset) counts as no traffic.
unsigned long long rising(unsigned long long now, unsigned long long before) {
  // Unsigned subtraction would wrap to a huge number here.
  return now > before ? now - before : 0;
}

}  // namespace

SessionTick SessionCounters::_tick(double now) {
  SessionTick tick;
  if (!state_.is_connected.load()) {
    push(0, 0);
    return tick;
  }
  tick.connected = true;
  tick.timer = timer_text(now - state_.session_start.load());
  std::optional<IoTotals> io;
  // A failed read leaves io empty: the rates are 0 and _io_prev stays, so the next rate averages
  // over the gap.
  try {
    io = system_.io_totals();
  } catch (...) {
  }
  tick.counters_read = io.has_value();
  {
    std::lock_guard lock(state_._proxy_lock);
    if (io && state_._io_prev) {
      // The floor guards against a zero or backward clock step: 1000 bytes at dt 0 give 20000 per
      // second.
      const double dt = std::max(now - state_._io_prev->time, 0.05);
      tick.down_rate = static_cast<double>(rising(io->received, state_._io_prev->received)) / dt;
      tick.up_rate = static_cast<double>(rising(io->sent, state_._io_prev->sent)) / dt;
    }
    if (io) state_._io_prev = IoSample{now, io->received, io->sent};
    if (io && state_._io_start) {
      tick.received = rising(io->received, state_._io_start->received);
      tick.sent = rising(io->sent, state_._io_start->sent);
    }
  }
  push(tick.down_rate, tick.up_rate);
  return tick;
}

}  // namespace korvi::engine
