#pragma once
#include <string>

namespace korvi {

// What node selection and deletion show. The window implements it; the CLI and the tests use
// their own. Called on the UI thread.
class NodeDisplay {
 public:
  virtual ~NodeDisplay() = default;
  // Redraws the right panel and the status line for the active node (it also clamps or resets
  // active_server_idx when it is out of range).
  virtual void _refresh_active_server_info() = 0;
  // Redraws the node list of the servers page.
  virtual void _render_server_list() = 0;
  virtual bool servers_page_visible() = 0;
  virtual void toast(const std::string& text, const std::string& colour, int duration_ms) = 0;
  // The active node changed by the user's choice: show the latency already known for its key (or
  // none) and start a fresh measurement of it in the background. The latency service does the work.
  virtual void _on_active_node_changed() = 0;
};

}  // namespace korvi
