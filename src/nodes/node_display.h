#pragma once

namespace korvi::nodes {

// What node selection and deletion show. The window implements it; the CLI and the tests use
// their own. Called on the UI thread.
class NodeDisplay {
 public:
  virtual ~NodeDisplay() = default;
  // Redraws the right panel and the status line for the active node; the store has already set
  // active_server_idx and server_country.
  virtual void _refresh_active_server_info() = 0;
  // Redraws the node list of the servers page.
  virtual void _render_server_list() = 0;
  // Redraws the node list only where it is on screen (a hidden list is redrawn when it opens).
  virtual void _render_visible_server_list() = 0;
};

}  // namespace korvi::nodes
