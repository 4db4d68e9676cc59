#pragma once
// The engine's displays for the window. The shell answers its own operations (toasts, page
// switching, the login field's focus) and hands every other call to the page or panel that
// registered for that area; an area nobody registered for yet shows nothing.
#include <QString>
#include <functional>
#include <string>

#include "engine/displays.h"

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
  virtual void toast(const QString& text, app::Tone tone, int duration_ms) = 0;
  virtual void switch_page(const std::string& key) = 0;
};

// The key of a page the engine opens.
std::string page_key(app::Page page);

class DisplayRouter final : public engine::EveryDisplay {
 public:
  // Owners register here (see ui/shell/page.h); a null pointer unregisters.
  struct Delegates {
    engine::ConnectionView* connect = nullptr;  // status display; also owns _refresh_active_server_info
    engine::LatencyDisplay* latency = nullptr;
    nodes::NodeDisplay* nodes = nullptr;       // servers page; owns _render_server_list
    PingLabelsDisplay* ping_labels = nullptr;  // servers page
    service::GeoDisplay* geo = nullptr;
    service::AccountDisplay* account = nullptr;
    std::function<void()> focus_login;         // account page
    service::UpdateDisplay* update = nullptr;  // security page
  };

  void attach_shell(ShellOps* shell) { shell_ = shell; }
  // Called after every change of the connection's look (the tray icon follows it).
  void set_state_observer(std::function<void()> observer) { state_observer_ = std::move(observer); }
  Delegates& delegates() { return delegates_; }
  // The desktop notifications of the connection's turns; null for none.
  void set_notices(ConnectionNotices* notices) { notices_ = notices; }
  engine::ApplicationDisplays displays();

  // ConnectionView
  void show(const engine::ConnectionEvent& event) override;
  void _refresh_active_server_info() override;  // also the latency's, the nodes' and the lookups'
  void _refresh_diagnostics() override;
  void _render_server_list() override;  // also the nodes'
  // LatencyDisplay
  void _apply_latency(std::optional<int> ms) override;
  void _refresh_ping_labels() override;
  // NodeDisplay and GeoDisplay
  void _render_visible_server_list() override;
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  // AccountDisplay
  void clear_password_field() override;
  void set_login_error(const std::string& text, app::Tone tone) override;
  void set_login_button(bool enabled, const std::string& text) override;
  void _refresh_account_ui(const service::AccountCard& card) override;
  void set_vip_line(const std::string& text, app::Tone tone) override;
  // UpdateDisplay
  void set_update_button(const std::string& text, bool enabled, bool download) override;
  void set_update_label(const std::string& text, app::Tone tone) override;
  // ShellDisplay
  void toast(const std::string& text, app::Tone tone, int duration_ms) override;
  void switch_page(app::Page page) override;
  void focus_login() override;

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
