#pragma once
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "engine/quiet_displays.h"
#include "engine/session_counters.h"
#include "nodes/app_state.h"

namespace korvi::cli {

// The headless client's display: one line per event on standard output, and while connected once
// a second the session timer and the rates.
class ConsoleDisplay : public engine::QuietDisplays {
 public:
  explicit ConsoleDisplay(std::FILE* out = stdout);
  // The state is the application's, which is built after its displays.
  void bind(nodes::AppState& state);
  // False when the proxy store reaches no other program: a connection in proxy mode says so.
  void set_proxy_system_wide(bool system_wide) { proxy_system_wide_ = system_wide; }

  void show(const engine::ConnectionEvent& event) override;
  void toast(const std::string& text, app::Tone tone, int duration_ms) override;
  void _apply_latency(std::optional<int> ms) override;
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  // The account: no sign-in form here (korvi-cli login signs in); status lines are printed.
  void set_login_error(const std::string& text, app::Tone tone) override;
  void _refresh_account_ui(const service::AccountCard& card) override;
  void set_vip_line(const std::string& text, app::Tone tone) override;
  // The update check: its label lines.
  void set_update_label(const std::string& text, app::Tone tone) override;

  // Once a second from the client's loop: timer, rates and totals while connected.
  void show_tick(const engine::SessionTick& tick);
  // A line of the client's own (start-up, public IP, ...).
  void line(const std::string& text);

 private:
  void state_line(const std::string& title, const std::string& subtitle);
  void show_connected(const engine::Connected& c);
  void show_lost(const engine::TunnelLost& l);

  nodes::AppState* state_ = nullptr;
  bool proxy_system_wide_ = true;
  std::FILE* out_;
  std::mutex out_mutex_;
  std::optional<int> last_latency_;
  bool latency_shown_ = false;
  std::string last_ip_;
  std::string last_account_;
  std::string last_vip_;
};

}  // namespace korvi::cli
