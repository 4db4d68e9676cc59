#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_display.h"
#include "engine/latency_display.h"
#include "test_support/tone_name.h"

namespace korvi::test {

// Records each latency display and toast call as one line, in order.
class RecordingLatencyDisplay : public engine::LatencyDisplay, public app::ShellDisplay {
 public:
  void _apply_latency(std::optional<int> ms) override {
    add("latency " + (ms ? std::to_string(*ms) : std::string("-")));
  }
  void _refresh_ping_labels() override { add("labels"); }
  void _refresh_active_server_info() override { add("active"); }
  void toast(const std::string& text, app::Tone tone, int duration_ms) override {
    add("toast " + text + " " + app::tone_name(tone) + " " + std::to_string(duration_ms));
  }
  void switch_page(app::Page) override { add("page"); }
  void focus_login() override { add("focus_login"); }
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
