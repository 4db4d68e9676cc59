#pragma once
#include <string>

namespace korvi::service {

// Display operations of the public IP and node country lookups. Called on the UI thread.
class GeoDisplay {
 public:
  virtual ~GeoDisplay() = default;
  // The home page's IP and country labels.
  virtual void _ui_set_my_ip(const std::string& ip, const std::string& country) = 0;
  virtual void _refresh_active_server_info() = 0;
  virtual void _render_server_list() = 0;
  // Key of the page shown ("home", "servers", ...).
  virtual std::string current_page() = 0;
};

}  // namespace korvi::service
