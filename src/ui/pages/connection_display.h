#pragma once
// The connection on screen: every look of the status (pill, chips, timer, title, subtitle, the
// sidebar's status card, the power control), the right panel, the quick switches, the one-second
// tick and the frame loop of the hero. It implements the engine's connect, latency and public-IP
// displays; the engine has already done its own steps when a call arrives.
#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "engine/connect_display.h"
#include "engine/latency_display.h"
#include "service/geo_display.h"
#include "ui/pages/home_page.h"

namespace korvi::ui {

class ConnectionSource;
class PageContext;
class RightPanel;
class StatChip;

// The security page's diagnostic lines.
struct DiagnosticsWidgets {
  QPointer<QLabel> proxy;
  QPointer<QLabel> core;
  QPointer<QLabel> cores;     // may be absent
  QPointer<QLabel> firewall;  // may be absent
};

class ConnectionDisplay final : public engine::ConnectDisplay,
                                public engine::LatencyDisplay,
                                public service::GeoDisplay {
 public:
  ConnectionDisplay(PageContext& ctx, ConnectionSource& source, HomeWidgets& home, RightPanel& panel);
  ~ConnectionDisplay() override;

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
  // GeoDisplay
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  std::string current_page() override;

  void _update_protocol_chip();
  void _refresh_right_panel();
  void _render_quick_list();
  void _toggle_quick(const std::string& key);
  void _sync_switches();
  void _set_pill(const std::string& text, const std::string& colour);
  void _tick();
  void _animate();
  void _on_power_click();
  void _copy_my_ip();
  // The farewell burst of the close sequence.
  void farewell();

  // Diagnostic lines handed over directly (the window's pages are found by name instead).
  void attach_diagnostics(DiagnosticsWidgets widgets);

  const std::string& last_proto() const { return _last_proto; }
  long long diag_ticks() const { return _diag_tick; }

 private:
  // The statistics and security pages are built after this one: their widgets are found once they exist.
  void bind_pages();
  void paint_power(std::string_view colour_key);
  std::string_view state_color_key() const;
  void sync_phase();
  void celebrate(int sparks, double power, int hearts);
  std::uint64_t now_ms();
  void set_label(QLabel* label, const QString& text, std::optional<std::string_view> colour = std::nullopt);
  void set_side(const QString& state, std::string_view state_colour, std::optional<QString> line, double bar);
  bool setting_of(const std::string& key) const;

  PageContext& ctx_;
  ConnectionSource& source_;
  HomeWidgets& w_;
  RightPanel& panel_;
  StatsWidgets stats_;
  DiagnosticsWidgets diag_;
  std::string _last_proto;
  long long _diag_tick = 0;
  bool stats_bound_ = false;
  bool diag_bound_ = false;
};

}  // namespace korvi::ui
