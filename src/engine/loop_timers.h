#pragma once
#include <chrono>

#include "service/ui_timers.h"

namespace korvi::engine {

// UI timers for a loop without a toolkit: the loop calls run_due() every pass.
class LoopTimers final : public service::DueTimers {
 public:
  // Runs every timer that has come due, earliest first; returns how many ran.
  int run_due() { return run_until(now()); }

 private:
  static long long now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  long long clock_ms() const override { return now(); }
};

}  // namespace korvi::engine
