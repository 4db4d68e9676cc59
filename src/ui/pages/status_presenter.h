#pragma once
// The connection on screen. It implements the engine's connection view, latency and public-IP
// displays and shows the state each event hands it; the engine has already done its own steps
// when a call arrives. One class, three files by job:
//   status_presenter.cpp        the looks of each state (pill, title, subtitle, the sidebar's status
//                               card) and the power control with its effects;
//   status_presenter_panel.cpp  the active node: chips, right panel, quick list and switches, its
//                               latency, the public IP row;
//   status_presenter_tick.cpp   the one-second tick (timer, rates, totals) and the diagnostic lines.
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/connection_view.h"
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

class StatusPresenter final : public engine::ConnectionView,
                              public engine::LatencyDisplay,
                              public service::GeoDisplay {
 public:
  StatusPresenter(PageContext& ctx, ConnectionSource& source, HomeWidgets& home, RightPanel& panel);
  ~StatusPresenter() override;

  // ConnectionView
  void show(const engine::ConnectionEvent& event) override;
  void _refresh_active_server_info() override;
  void _refresh_diagnostics() override;
  void _render_server_list() override;
  // LatencyDisplay
  void _apply_latency(std::optional<int> ms) override;
  void _refresh_ping_labels() override;
  // GeoDisplay
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  void _render_visible_server_list() override;

  void _update_protocol_chip();
  void _refresh_right_panel();
  void _render_quick_list();
  void _toggle_quick(const std::string& key);
  void _sync_switches();
  void _set_pill(const std::string& text, const QColor& colour);
  void _tick();
  void _animate();
  void _on_power_click();
  void _copy_my_ip();
  // The farewell burst of the close sequence.
  void farewell();

  // Diagnostic lines handed over directly (the window's pages are found by name instead).
  void attach_diagnostics(DiagnosticsWidgets widgets);

  engine::ConnectionState state() const { return state_; }
  const std::string& last_proto() const { return _last_proto; }
  long long diag_ticks() const { return _diag_tick; }

 private:
  // The look of each change.
  void look(const engine::Connecting&);
  void look(const engine::TryProgress& progress);
  void look(const engine::Connected& connected);
  void look(const engine::ConnectFailed& failed);
  void look(const engine::Disconnected&);
  void look(const engine::TunnelLost& lost);
  void look(const engine::AtRest& rest);

  // The statistics and security pages are built after this one: their widgets are found once they exist.
  void bind_pages();
  void paint_power(std::string_view hex);
  std::string_view state_hex() const;
  void sync_phase();
  void celebrate(int sparks, double power, int hearts);
  std::uint64_t now_ms();
  void set_label(QLabel* label, const QString& text, std::optional<QColor> colour = std::nullopt);
  void set_side(const QString& state, const QColor& state_colour, std::optional<QString> line, double bar);
  bool setting_of(const std::string& key) const;
  void toast(const std::string& text, app::Tone tone, int duration_ms);

  PageContext& ctx_;
  ConnectionSource& source_;
  HomeWidgets& w_;
  RightPanel& panel_;
  StatsWidgets stats_;
  DiagnosticsWidgets diag_;
  engine::ConnectionState state_ = engine::ConnectionState::at_rest;
  std::string _last_proto;
  long long _diag_tick = 0;
  bool stats_bound_ = false;
  bool diag_bound_ = false;
};

}  // namespace korvi::ui
