/*
 * Keeps node list and shell display calls together in one vector of strings, so a test can check
 * their order across both interfaces.
 */
#pragma once
#include <string>
#include <vector>

#include "app/shell_display.h"
#include "nodes/node_display.h"
#include "test_support/tone_name.h"

namespace korvi::test {

// Records each display and toast call as one line, in order.
class RecordingNodeDisplay : public nodes::NodeDisplay, public app::ShellDisplay {
 public:
  // Public, so a test can clear it between steps.
  std::vector<std::string> calls;

  void _refresh_active_server_info() override { calls.push_back("refresh"); }
  void _render_server_list() override { calls.push_back("render"); }
  void _render_visible_server_list() override { calls.push_back("render visible"); }
  void toast(const std::string& text, app::Tone tone, int duration_ms) override {
    // Text, tone and duration, for example "toast Added success 3000".
    calls.push_back("toast " + text + " " + app::tone_name(tone) + " " + std::to_string(duration_ms));
  }
  // The line does not tell which page was asked for.
  void switch_page(app::Page) override { calls.push_back("page"); }
  void focus_login() override { calls.push_back("focus_login"); }
};

}  // namespace korvi::test
