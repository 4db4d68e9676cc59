#pragma once
#include <optional>
#include <string>

#include "engine/displays.h"

namespace korvi::engine {

// Every display of the application in one object that shows nothing and has no sign-in form. A
// program without a window derives from it and overrides only what it prints or keeps.
class QuietDisplays : public EveryDisplay {
 public:
  ApplicationDisplays displays() { return ApplicationDisplays::of(*this); }

  void show(const ConnectionEvent&) override {}
  void _refresh_active_server_info() override {}
  void _refresh_diagnostics() override {}
  void _render_server_list() override {}
  void _render_visible_server_list() override {}
  void _apply_latency(std::optional<int>) override {}
  void _refresh_ping_labels() override {}
  void _ui_set_my_ip(const std::string&, const std::string&) override {}
  void clear_password_field() override {}
  void set_login_error(const std::string&, app::Tone) override {}
  void set_login_button(bool, const std::string&) override {}
  void _refresh_account_ui(const service::AccountCard&) override {}
  void set_vip_line(const std::string&, app::Tone) override {}
  void set_update_button(const std::string&, bool, bool) override {}
  void set_update_label(const std::string&, app::Tone) override {}
  void toast(const std::string&, app::Tone, int) override {}
  void switch_page(app::Page) override {}
  void focus_login() override {}
};

}  // namespace korvi::engine
