/*
 * Turns each call on a latency display into one text line and keeps the lines in call order. One
 * mutex guards both the append and the read, so calls may arrive on another thread, and calls()
 * hands back a copy that later calls leave unchanged.
 */
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/latency_display.h"

namespace korvi::test {

// Records each latency display call as one line, in order.
class RecordingLatencyDisplay : public engine::LatencyDisplay {
 public:
  void _apply_latency(std::optional<int> ms) override {
    // An absent value becomes "-": 42 gives "latency 42", no value gives "latency -".
    add("latency " + (ms ? std::to_string(*ms) : std::string("-")));
  }
  void _refresh_ping_labels() override { add("labels"); }
  void _refresh_active_server_info() override { add("active"); }
  void toast(const std::string& text, const std::string& colour, int duration_ms) override {
    add("toast " + text + " " + colour + " " + std::to_string(duration_ms));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace korvi::test
