#pragma once
// The engine's displays for the window. The shell answers its own operations (toasts, page
// switching, which page is shown) and hands every other call to the page or panel that
// registered for that area; an area nobody registered for yet shows nothing.
#include <functional>
#include <string>

#include "engine/connect_display.h"
#include "engine/latency_display.h"
#include "nodes/node_display.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"

namespace korvi::engine {
struct ApplicationDisplays;
}

namespace korvi::ui {

class ConnectionNotices;

// The node cards' latency labels, changed in place between redraws of the list.
class PingLabelsDisplay {
 public:
  virtual ~PingLabelsDisplay() = default;
  virtual void _refresh_ping_labels() = 0;
};

// What the router needs from the window itself.
class ShellOps {
 public:
  virtual ~ShellOps() = default;
  virtual void show_toast(const std::string& text, const std::string& colour, int duration_ms) = 0;
  virtual void switch_page(const std::string& key) = 0;
  virtual std::string active_page() const = 0;
};

class DisplayRouter final : public engine::ConnectDisplay,
                            public engine::LatencyDisplay,
                            public nodes::NodeDisplay,
                            public service::GeoDisplay,
                            public service::AccountDisplay,
                            public service::UpdateDisplay {
 public:
  // Owners register here (see ui/shell/page.h); a null pointer unregisters.
  struct Delegates {
    engine::ConnectDisplay* connect = nullptr;  // status display; also owns _refresh_active_server_info
    engine::LatencyDisplay* latency = nullptr;
    nodes::NodeDisplay* nodes = nullptr;       // servers page; owns _render_server_list
    PingLabelsDisplay* ping_labels = nullptr;  // servers page
    service::GeoDisplay* geo = nullptr;
    service::AccountDisplay* account = nullptr;
    service::UpdateDisplay* update = nullptr;  // security page
  };

  void attach_shell(ShellOps* shell) { shell_ = shell; }
  // Called after every change of the connection's look (the tray icon follows it).
  void set_state_observer(std::function<void()> observer) { state_observer_ = std::move(observer); }
  Delegates& delegates() { return delegates_; }
  // The desktop notifications of the connection's turns; null for none.
  void set_notices(ConnectionNotices* notices) { notices_ = notices; }
  engine::ApplicationDisplays displays();

  // ConnectDisplay
  void _set_state_connecting() override;
  void _set_try_progress(int attempt, int total, const std::string& label) override;
  void _on_connected(const std::optional<app::json>& geo, int index, bool failover) override;
  void _abort_connection(const std::string& error_msg) override;
  void _disconnect() override;
  void _on_tunnel_lost(const std::string& log_tail, int reconnect_attempt, bool traffic_held) override;
  void _set_state_idle(const std::string& title, const std::string& subtitle,
                       const std::string& colour) override;
  void _refresh_active_server_info() override;
  void _refresh_diagnostics() override;
  void _render_server_list() override;
  void _switch_page(const std::string& page_key) override;
  void _focus_login() override;
  void toast(const std::string& text, const std::string& colour, int duration_ms) override;
  // LatencyDisplay
  void _apply_latency(std::optional<int> ms) override;
  void _refresh_ping_labels() override;
  // NodeDisplay
  bool servers_page_visible() override;
  // GeoDisplay
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  std::string current_page() override;
  // AccountDisplay
  void clear_password_field() override;
  void set_login_error(const std::string& text, const std::string& colour) override;
  void set_login_button(bool enabled, const std::string& text) override;
  void _refresh_account_ui(const service::AccountCard& card) override;
  void set_vip_line(const std::string& text, const std::string& colour) override;
  // UpdateDisplay
  void set_update_button(const std::string& text, bool enabled, bool download) override;
  void set_update_label(const std::string& text, const std::string& colour) override;

 private:
  void state_changed() {
    if (state_observer_) state_observer_();
  }

  ShellOps* shell_ = nullptr;
  std::function<void()> state_observer_;
  ConnectionNotices* notices_ = nullptr;
  Delegates delegates_;
};

}  // namespace korvi::ui
