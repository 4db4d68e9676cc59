#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/connect_display.h"
#include "engine/latency_display.h"
#include "service/geo_display.h"

// The engine's side of the displays: each relay passes every call on to the real display and does
// the engine's own step first where there is one, so a display only shows what is already decided.
namespace korvi::engine {

// The active node's index and server_country are recomputed before any display redraws them.
using ActiveInfo = std::function<void()>;

class ConnectRelay final : public ConnectDisplay {
 public:
  ConnectRelay(ConnectDisplay& to, ActiveInfo active) : to_(to), active_(std::move(active)) {}
  void _set_state_connecting() override { to_._set_state_connecting(); }
  void _set_try_progress(int attempt, int total, const std::string& label) override {
    to_._set_try_progress(attempt, total, label);
  }
  void _on_connected(const std::optional<app::json>& geo, int index, bool failover) override {
    active_();
    to_._on_connected(geo, index, failover);
  }
  void _abort_connection(const std::string& error_msg) override { to_._abort_connection(error_msg); }
  void _disconnect() override { to_._disconnect(); }
  void _on_tunnel_lost(const std::string& log_tail, int reconnect_attempt, bool traffic_held) override {
    to_._on_tunnel_lost(log_tail, reconnect_attempt, traffic_held);
  }
  void _set_state_idle(const std::string& title, const std::string& subtitle,
                       const std::string& colour) override {
    to_._set_state_idle(title, subtitle, colour);
  }
  void _refresh_active_server_info() override {
    active_();
    to_._refresh_active_server_info();
  }
  void _refresh_diagnostics() override { to_._refresh_diagnostics(); }
  void _render_server_list() override { to_._render_server_list(); }
  void _switch_page(const std::string& page_key) override { to_._switch_page(page_key); }
  void _focus_login() override { to_._focus_login(); }
  void toast(const std::string& text, const std::string& colour, int duration_ms) override {
    to_.toast(text, colour, duration_ms);
  }

 private:
  ConnectDisplay& to_;
  ActiveInfo active_;
};

class LatencyRelay final : public LatencyDisplay {
 public:
  LatencyRelay(LatencyDisplay& to, ActiveInfo active) : to_(to), active_(std::move(active)) {}
  void _apply_latency(std::optional<int> ms) override { to_._apply_latency(ms); }
  void _refresh_ping_labels() override { to_._refresh_ping_labels(); }
  void _refresh_active_server_info() override {
    active_();
    to_._refresh_active_server_info();
  }
  void toast(const std::string& text, const std::string& colour, int duration_ms) override {
    to_.toast(text, colour, duration_ms);
  }

 private:
  LatencyDisplay& to_;
  ActiveInfo active_;
};

class GeoRelay final : public service::GeoDisplay {
 public:
  GeoRelay(service::GeoDisplay& to, ActiveInfo active) : to_(to), active_(std::move(active)) {}
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override {
    to_._ui_set_my_ip(ip, country);
  }
  void _refresh_active_server_info() override {
    active_();
    to_._refresh_active_server_info();
  }
  void _render_server_list() override { to_._render_server_list(); }
  std::string current_page() override { return to_.current_page(); }

 private:
  service::GeoDisplay& to_;
  ActiveInfo active_;
};

}  // namespace korvi::engine
