#pragma once
#include <optional>
#include <string>

#include "app/json.h"

namespace korvi::engine {

// Shown in proxy mode when no desktop store carries the local proxy to other programs: the
// diagnostics line, and the toast (toasts are cut at 46 characters).
inline constexpr const char* LOCAL_PROXY_ONLY_NOTE =
    "Системный прокси: этот рабочий стол не поддерживается — укажите 127.0.0.1:41089 в программах";
inline constexpr const char* LOCAL_PROXY_ONLY_TOAST = "Укажите прокси 127.0.0.1:41089 в программах";

// Display operations of the connection engine. The engine posts every call through the UI queue
// and does the engine-side steps (state, proxy, log lines) itself; an implementation only shows.
class ConnectDisplay {
 public:
  virtual ~ConnectDisplay() = default;
  virtual void _set_state_connecting() = 0;
  virtual void _set_try_progress(int attempt, int total, const std::string& label) = 0;
  virtual void _on_connected(const std::optional<app::json>& geo, int index, bool failover) = 0;
  virtual void _abort_connection(const std::string& error_msg) = 0;
  virtual void _disconnect() = 0;  // the at-rest look after the user's disconnect
  // reconnect_attempt: the number announced (1..3), or 0 when no reconnect follows; traffic_held:
  // the kill switch's firewall still keeps traffic closed.
  virtual void _on_tunnel_lost(const std::string& log_tail, int reconnect_attempt, bool traffic_held) = 0;
  virtual void _set_state_idle(const std::string& title, const std::string& subtitle,
                               const std::string& colour) = 0;
  virtual void _refresh_active_server_info() = 0;
  virtual void _refresh_diagnostics() = 0;
  virtual void _render_server_list() = 0;
  virtual void _switch_page(const std::string& page_key) = 0;
  virtual void _focus_login() = 0;
  virtual void toast(const std::string& text, const std::string& colour, int duration_ms) = 0;
};

}  // namespace korvi::engine
