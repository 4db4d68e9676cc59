/*
 * Turns latency and shell display calls into text lines in the inherited CallLog, so a test can
 * compare what was shown, and in which order, with plain strings.
 */
#pragma once
#include <optional>
#include <string>

#include "app/shell_display.h"
#include "engine/latency_display.h"
#include "test_support/call_log.h"
#include "test_support/tone_name.h"

namespace korvi::test {

// Records each latency display and toast call as one line, in order.
class RecordingLatencyDisplay : public engine::LatencyDisplay, public app::ShellDisplay, public CallLog {
 public:
  // 42 becomes "latency 42"; an empty value becomes "latency -".
  void _apply_latency(std::optional<int> ms) override {
    add("latency " + (ms ? std::to_string(*ms) : std::string("-")));
  }
  void _refresh_ping_labels() override { add("labels"); }
  void _refresh_active_server_info() override { add("active"); }
  // Gives, for example, "toast Saved success 3000".
  void toast(const std::string& text, app::Tone tone, int duration_ms) override {
    add("toast " + text + " " + app::tone_name(tone) + " " + std::to_string(duration_ms));
  }
  void switch_page(app::Page) override { add("page"); }
  void focus_login() override { add("focus_login"); }
};

}  // namespace korvi::test
