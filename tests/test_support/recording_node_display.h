#pragma once
#include <string>
#include <vector>

#include "nodes/node_display.h"

namespace korvi::test {

// Records each display call as one line, in order.
class RecordingNodeDisplay : public nodes::NodeDisplay {
 public:
  std::vector<std::string> calls;
  bool page_visible = true;

  void _refresh_active_server_info() override { calls.push_back("refresh"); }
  void _render_server_list() override { calls.push_back("render"); }
  bool servers_page_visible() override { return page_visible; }
  void toast(const std::string& text, const std::string& colour, int duration_ms) override {
    calls.push_back("toast " + text + " " + colour + " " + std::to_string(duration_ms));
  }
};

}  // namespace korvi::test
