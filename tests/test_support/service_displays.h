/*
 * Stands in for the screens behind the account, update and geo services, and runs their queued UI
 * work. Setters overwrite public fields that hold the latest state, while counters and vectors
 * keep how often and in what order things happened. A test typically starts an operation, calls
 * pump_until with a condition on these fields, then checks the rest.
 */
#pragma once
// Recording displays for the account session, the update check and the geo lookups.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_display.h"
#include "app/ui_queue.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"
#include "test_support/tone_name.h"

namespace korvi::test {

struct Toast {
  std::string text;
  app::Tone tone;
  int duration_ms;
};

// Nothing here is locked, so calls and the test's reads belong on one thread, such as the one that
// runs pump_until.
class RecordingServiceDisplay : public service::AccountDisplay,
                                public service::UpdateDisplay,
                                public service::GeoDisplay,
                                public app::ShellDisplay {
 public:
  // Sign-in form.
  std::string password_field;  // what the form's password field holds
  std::string login_error;
  app::Tone login_error_tone = app::Tone::plain;
  bool login_button_enabled = true;
  std::string login_button_text = "ВОЙТИ";
  // Empty until the first account refresh; a later card replaces the earlier one.
  std::optional<service::AccountCard> card;
  std::string vip_line;
  app::Tone vip_tone = app::Tone::plain;
  // Tells a repeated update with the same text from no update at all.
  int vip_line_updates = 0;
  int focus_calls = 0;
  std::vector<app::Page> pages;
  // Update button and label.
  std::string update_button_text, update_label;
  app::Tone update_tone = app::Tone::plain;
  bool update_button_enabled = true, update_button_download = false;
  // Home page.
  std::string my_ip, my_geo;
  // Each (ip, country) pair in order of arrival, so a short-lived value can still be checked after
  // my_ip has moved on.
  std::vector<std::pair<std::string, std::string>> ip_history;
  int active_refreshes = 0, list_renders = 0;

  std::vector<Toast> toasts;

  void clear_password_field() override { password_field = std::string(); }
  void set_login_error(const std::string& text, app::Tone tone) override {
    login_error = text;
    login_error_tone = tone;
  }
  void set_login_button(bool enabled, const std::string& text) override {
    login_button_enabled = enabled;
    login_button_text = text;
  }
  void _refresh_account_ui(const service::AccountCard& c) override { card = c; }
  void set_vip_line(const std::string& text, app::Tone tone) override {
    vip_line = text;
    vip_tone = tone;
    ++vip_line_updates;
  }
  void focus_login() override { ++focus_calls; }
  void switch_page(app::Page page) override { pages.push_back(page); }
  void toast(const std::string& text, app::Tone tone, int duration_ms) override {
    toasts.push_back({text, tone, duration_ms});
  }
  void set_update_button(const std::string& text, bool enabled, bool download) override {
    update_button_text = text;
    update_button_enabled = enabled;
    update_button_download = download;
  }
  void set_update_label(const std::string& text, app::Tone tone) override {
    update_label = text;
    update_tone = tone;
  }
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override {
    my_ip = ip;
    my_geo = country;
    ip_history.emplace_back(ip, country);
  }
  void _refresh_active_server_info() override { ++active_refreshes; }
  void _render_visible_server_list() override { ++list_renders; }

  // Null when no toast was shown. The pointer goes into toasts, so do not keep it across another
  // toast.
  const Toast* last_toast() const { return toasts.empty() ? nullptr : &toasts.back(); }
};

// Runs the UI queue until pred holds or the time is up; returns pred's last value.
inline bool pump_until(app::UiQueue& ui, const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  // A steady clock keeps the limit right when the system time is changed.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    ui.drain(64);
    // Tested after the drain and before the deadline, so even a zero timeout drains once and tests
    // pred once.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace korvi::test
