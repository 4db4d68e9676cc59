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
  // The node list where it is on screen: the countries just found show in it.
  virtual void _render_visible_server_list() = 0;
};

}  // namespace korvi::service
