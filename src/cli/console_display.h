#pragma once
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "engine/connect_display.h"
#include "engine/latency_display.h"
#include "engine/session_counters.h"
#include "nodes/app_state.h"
#include "nodes/node_display.h"
#include "service/account_display.h"
#include "service/geo_display.h"
#include "service/update_display.h"

namespace korvi::cli {

// The headless client's display: one line per event on standard output, and while connected once
// a second the session timer and the rates.
class ConsoleDisplay : public engine::ConnectDisplay,
                       public engine::LatencyDisplay,
                       public nodes::NodeDisplay,
                       public service::GeoDisplay,
                       public service::AccountDisplay,
                       public service::UpdateDisplay {
 public:
  explicit ConsoleDisplay(std::FILE* out = stdout);
  // The state is the application's, which is built after its displays.
  void bind(nodes::AppState& state);
  // False when the proxy store reaches no other program: a connection in proxy mode says so.
  void set_proxy_system_wide(bool system_wide) { proxy_system_wide_ = system_wide; }

  void _set_state_connecting() override;
  void _set_try_progress(int attempt, int total, const std::string& label) override;
  void _on_connected(const std::optional<app::json>& geo, int index, bool failover) override;
  void _abort_connection(const std::string& error_msg) override;
  void _disconnect() override;
  void _on_tunnel_lost(const std::string& log_tail, int reconnect_attempt, bool traffic_held) override;
  void _set_state_idle(const std::string& title, const std::string& subtitle,
                       const std::string& colour) override;
  void _refresh_active_server_info() override {}
  void _refresh_diagnostics() override {}
  void _render_server_list() override {}
  void _switch_page(const std::string&) override {}
  void _focus_login() override {}
  void toast(const std::string& text, const std::string& colour, int duration_ms) override;

  void _apply_latency(std::optional<int> ms) override;
  void _refresh_ping_labels() override {}
  bool servers_page_visible() override { return false; }
  void _ui_set_my_ip(const std::string& ip, const std::string& country) override;
  std::string current_page() override { return "home"; }

  // The account: no sign-in form here (korvi-cli login signs in); status lines are printed.
  void clear_password_field() override {}
  void set_login_error(const std::string& text, const std::string& colour) override;
  void set_login_button(bool, const std::string&) override {}
  void _refresh_account_ui(const service::AccountCard& card) override;
  void set_vip_line(const std::string& text, const std::string& colour) override;

  // The update check: its label lines.
  void set_update_button(const std::string&, bool, bool) override {}
  void set_update_label(const std::string& text, const std::string& colour) override;

  // Once a second from the client's loop: timer, rates and totals while connected.
  void show_tick(const engine::SessionTick& tick);
  // A line of the client's own (start-up, public IP, ...).
  void line(const std::string& text);

 private:
  void state_line(const std::string& title, const std::string& subtitle);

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
