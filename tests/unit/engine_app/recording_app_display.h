/*
 * Turns the calls an application makes on its displays into text lines, so a test can compare the
 * wording and order of what a user would see. Connection events come in through show() as one
 * variant, the other updates through their own overrides, and both end in the inherited add().
 * Lines about the active node or a finished connection also carry the country held in the state at
 * that moment, which is why a test sets the state pointer once the application exists.
 */
#pragma once
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "engine/displays.h"
#include "nodes/app_state.h"
#include "test_support/call_log.h"
#include "test_support/tone_name.h"

namespace korvi::test {

// Every display of the application in one object, each call recorded as one line in call order.
class RecordingAppDisplay final : public engine::EveryDisplay, public CallLog {
 public:
  nodes::AppState* state = nullptr;  // for what the engine decided before a redraw

  engine::ApplicationDisplays displays() { return engine::ApplicationDisplays::of(*this); }

  // The alternatives exclude each other, so one event gives at most one line. A connect to index 1
  // gives "connected 1 Финляндия", or "connected 1 failover Финляндия" when another node was tried
  // first.
  void show(const engine::ConnectionEvent& event) override {
    const engine::ConnectionChange& c = event.change;
    if (std::holds_alternative<engine::Connecting>(c)) {
      add("connecting");
    } else if (auto* p = std::get_if<engine::TryProgress>(&c)) {
      add("try " + std::to_string(p->attempt) + "/" + std::to_string(p->total) + " " + p->label);
    } else if (auto* k = std::get_if<engine::Connected>(&c)) {
      add("connected " + std::to_string(k->index) + (k->failover ? " failover " : " ") + country());
    } else if (auto* f = std::get_if<engine::ConnectFailed>(&c)) {
      add("abort " + f->error);
    } else if (std::holds_alternative<engine::Disconnected>(c)) {
      add("disconnected");
    } else if (auto* l = std::get_if<engine::TunnelLost>(&c)) {
      add("lost " + std::to_string(l->reconnect_attempt));
    } else if (auto* r = std::get_if<engine::AtRest>(&c)) {
      add("idle " + r->title);
    }
  }
  void _refresh_active_server_info() override { add("active " + country()); }
  void _refresh_diagnostics() override { add("diagnostics"); }
  void _render_server_list() override { add("render"); }
  void _render_visible_server_list() override { add("visible_list"); }
  void switch_page(app::Page page) override {
    add(std::string("page ") + (page == app::Page::account ? "account" : "home"));
  }
  void focus_login() override { add("focus_login"); }
  void toast(const std::string& text, app::Tone tone, int ms) override {
    add("toast " + text + " " + app::tone_name(tone) + " " + std::to_string(ms));
  }
  // A missing measurement is written as a dash, so "no latency known" still leaves a line to
  // check.
  void _apply_latency(std::optional<int> ms) override { add("latency " + (ms ? std::to_string(*ms) : "—")); }
  void _refresh_ping_labels() override { add("ping_labels"); }
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override {
    add("ip " + ip + " " + country);
  }
  // Adds no line, like set_login_button, so comparisons of the whole call list need not mention
  // either.
  void clear_password_field() override {}
  void set_login_error(const std::string& text, app::Tone) override { add("login_error " + text); }
  void set_login_button(bool, const std::string&) override {}
  void _refresh_account_ui(const service::AccountCard& card) override { add("account " + card.login); }
  void set_vip_line(const std::string& text, app::Tone) override { add("vip " + text); }
  void set_update_button(const std::string& text, bool enabled, bool) override {
    add("update_button " + text + (enabled ? "" : " (off)"));
  }
  void set_update_label(const std::string& text, app::Tone) override { add("update_label " + text); }

 private:
  // Without a state the country is empty. Otherwise it is copied under _state_lock, since the
  // engine's threads share that state.
  std::string country() {
    if (!state) return "";
    std::lock_guard lock(state->_state_lock);
    return state->server_country;
  }
};

}  // namespace korvi::test
