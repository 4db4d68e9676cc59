#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "engine/connection_view.h"
#include "engine/latency_display.h"
#include "service/geo_display.h"

// The engine's side of the displays: a relay does the engine's own step where there is one and
// passes the call on, so a display only shows what is already decided. Calls with no engine step
// pass straight through.
namespace korvi::engine {

// The active node's index and server_country are recomputed before any display redraws them.
using ActiveInfo = std::function<void()>;

class ConnectionRelay final : public ConnectionView {
 public:
  ConnectionRelay(ConnectionView& to, ActiveInfo active) : to_(to), active_(std::move(active)) {}
  // The state the last event left the connection in, as the displays were told.
  ConnectionState state() const { return state_; }

  void show(const ConnectionEvent& event) override {
    state_ = event.state;
    if (std::holds_alternative<Connected>(event.change)) active_();
    to_.show(event);
  }
  void _refresh_active_server_info() override {
    active_();
    to_._refresh_active_server_info();
  }
  void _refresh_diagnostics() override { to_._refresh_diagnostics(); }
  void _render_server_list() override { to_._render_server_list(); }

 private:
  ConnectionView& to_;
  ActiveInfo active_;
  ConnectionState state_ = ConnectionState::at_rest;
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
  void _render_visible_server_list() override { to_._render_visible_server_list(); }

 private:
  service::GeoDisplay& to_;
  ActiveInfo active_;
};

}  // namespace korvi::engine
