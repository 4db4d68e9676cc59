#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/connect_display.h"
#include "engine/latency_display.h"
#include "nodes/app_state.h"
#include "nodes/node_display.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"

namespace korvi::test {

// Every display of the application in one object, each call recorded as one line in call order.
class RecordingAppDisplay final : public engine::ConnectDisplay,
                                  public engine::LatencyDisplay,
                                  public nodes::NodeDisplay,
                                  public service::GeoDisplay,
                                  public service::AccountDisplay,
                                  public service::UpdateDisplay {
 public:
  nodes::AppState* state = nullptr;  // for what the engine decided before a redraw

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls starting with one of the prefixes, in order.
  std::vector<std::string> only(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const auto& c : calls())
      for (const auto& p : prefixes)
        if (c.rfind(p, 0) == 0) {
          out.push_back(c);
          break;
        }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  void _set_state_connecting() override { add("connecting"); }
  void _set_try_progress(int attempt, int total, const std::string& label) override {
    add("try " + std::to_string(attempt) + "/" + std::to_string(total) + " " + label);
  }
  void _on_connected(const std::optional<app::json>&, int index, bool failover) override {
    add("connected " + std::to_string(index) + (failover ? " failover " : " ") + country());
  }
  void _abort_connection(const std::string& error_msg) override { add("abort " + error_msg); }
  void _disconnect() override { add("disconnected"); }
  void _on_tunnel_lost(const std::string&, int attempt, bool) override {
    add("lost " + std::to_string(attempt));
  }
  void _set_state_idle(const std::string& title, const std::string&, const std::string&) override {
    add("idle " + title);
  }
  void _refresh_active_server_info() override { add("active " + country()); }
  void _refresh_diagnostics() override { add("diagnostics"); }
  void _render_server_list() override { add("render"); }
  void _switch_page(const std::string& page) override { add("page " + page); }
  void _focus_login() override { add("focus_login"); }
  void toast(const std::string& text, const std::string& colour, int ms) override {
    add("toast " + text + " " + colour + " " + std::to_string(ms));
  }
  void _apply_latency(std::optional<int> ms) override { add("latency " + (ms ? std::to_string(*ms) : "—")); }
  void _refresh_ping_labels() override { add("ping_labels"); }
  bool servers_page_visible() override { return false; }
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override {
    add("ip " + ip + " " + country);
  }
  std::string current_page() override { return "home"; }
  void clear_password_field() override {}
  void set_login_error(const std::string& text, const std::string&) override { add("login_error " + text); }
  void set_login_button(bool, const std::string&) override {}
  void _refresh_account_ui(const service::AccountCard& card) override { add("account " + card.login); }
  void set_vip_line(const std::string& text, const std::string&) override { add("vip " + text); }
  void set_update_button(const std::string& text, bool enabled, bool) override {
    add("update_button " + text + (enabled ? "" : " (off)"));
  }
  void set_update_label(const std::string& text, const std::string&) override { add("update_label " + text); }

 private:
  std::string country() {
    if (!state) return "";
    std::lock_guard lock(state->_state_lock);
    return state->server_country;
  }
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace korvi::test
