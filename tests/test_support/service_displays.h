#pragma once
// Recording displays for the account session, the update check and the geo lookups.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_queue.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"

namespace korvi::test {

struct Toast {
  std::string text;
  std::string colour;
  int duration_ms;
};

class RecordingServiceDisplay : public service::AccountDisplay,
                                public service::UpdateDisplay,
                                public service::GeoDisplay {
 public:
  // Sign-in form.
  std::string password_field;  // what the form's password field holds
  std::string login_error;
  std::string login_error_colour;
  bool login_button_enabled = true;
  std::string login_button_text = "ВОЙТИ";
  std::optional<service::AccountCard> card;
  std::string vip_line, vip_colour;
  int vip_line_updates = 0;
  int focus_calls = 0;
  std::vector<std::string> pages;
  // Update button and label.
  std::string update_button_text, update_label, update_colour;
  bool update_button_enabled = true, update_button_download = false;
  // Home page.
  std::string my_ip, my_geo;
  std::vector<std::pair<std::string, std::string>> ip_history;
  int active_refreshes = 0, list_renders = 0;
  std::string page_shown = "home";

  std::vector<Toast> toasts;

  void clear_password_field() override { password_field = std::string(); }
  void set_login_error(const std::string& text, const std::string& colour) override {
    login_error = text;
    login_error_colour = colour;
  }
  void set_login_button(bool enabled, const std::string& text) override {
    login_button_enabled = enabled;
    login_button_text = text;
  }
  void _refresh_account_ui(const service::AccountCard& c) override { card = c; }
  void set_vip_line(const std::string& text, const std::string& colour) override {
    vip_line = text;
    vip_colour = colour;
    ++vip_line_updates;
  }
  void _focus_login() override { ++focus_calls; }
  void _switch_page(const std::string& key) override { pages.push_back(key); }
  void toast(const std::string& text, const std::string& colour, int duration_ms) override {
    toasts.push_back({text, colour, duration_ms});
  }
  void set_update_button(const std::string& text, bool enabled, bool download) override {
    update_button_text = text;
    update_button_enabled = enabled;
    update_button_download = download;
  }
  void set_update_label(const std::string& text, const std::string& colour) override {
    update_label = text;
    update_colour = colour;
  }
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override {
    my_ip = ip;
    my_geo = country;
    ip_history.emplace_back(ip, country);
  }
  void _refresh_active_server_info() override { ++active_refreshes; }
  void _render_server_list() override { ++list_renders; }
  std::string current_page() override { return page_shown; }

  const Toast* last_toast() const { return toasts.empty() ? nullptr : &toasts.back(); }
};

// Runs the UI queue until pred holds or the time is up; returns pred's last value.
inline bool pump_until(app::UiQueue& ui, const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    ui.drain(64);
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace korvi::test
