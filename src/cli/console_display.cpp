#include "cli/console_display.h"

#include <algorithm>
#include <cmath>

#include "app/format.h"
#include "app/text.h"
#include "cli/control_strip.h"
#include "engine/tunnel_lost_words.h"
#include "nodes/server_node.h"

namespace korvi::cli {

using app::format_bytes, app::format_rate, app::json, app::to_upper_unicode;
using nodes::AppState;

ConsoleDisplay::ConsoleDisplay(std::FILE* out) : out_(out) {}

void ConsoleDisplay::bind(AppState& state) {
  state_ = &state;
}

void ConsoleDisplay::line(const std::string& text) {
  std::lock_guard lock(out_mutex_);
  std::fprintf(out_, "%s\n", strip_controls(text).c_str());
  std::fflush(out_);
}

void ConsoleDisplay::state_line(const std::string& title, const std::string& subtitle) {
  line(subtitle.empty() ? title : title + " · " + subtitle);
}

void ConsoleDisplay::_set_state_connecting() {
  state_line("ПОДКЛЮЧЕНИЕ", "Маршрутизация пакетов и шифрование...");
}

void ConsoleDisplay::_set_try_progress(int attempt, int total, const std::string& label) {
  if (total < 2) return;
  line("Узел " + std::to_string(attempt) + "/" + std::to_string(total) + ": " + label);
}

void ConsoleDisplay::_on_connected(const std::optional<json>& geo, int, bool failover) {
  if (!state_) return;
  const bool tun = state_->vpn_mode_now() == "tun";
  const std::string country = to_upper_unicode(state_->server_country);
  std::string subtitle = (tun ? "Весь трафик через VPN · " : "Узел: ") + country;
  if (state_->auto_node_mode.load()) subtitle += " · АВТО";
  state_line("ЗАЩИЩЕНО", subtitle);
  if (geo) {
    auto text = [&](const char* key, const char* fallback) {
      auto it = geo->find(key);
      return (it != geo->end() && it->is_string() && !it->get<std::string>().empty()) ? it->get<std::string>()
                                                                                      : std::string(fallback);
    };
    line("IP: " + text("query", "0.0.0.0") + " · " + text("country", "Неизвестно"));
  }
  if (!tun && !proxy_system_wide_) line(engine::LOCAL_PROXY_ONLY_NOTE);
  if (failover) {
    toast("Узел недоступен — подключено: " + state_->server_country, "green", 2600);
  } else {
    toast("Подключено: " + state_->server_country, "green", 2200);
  }
}

void ConsoleDisplay::_abort_connection(const std::string& error_msg) {
  state_line("ОШИБКА ПОДКЛЮЧЕНИЯ", error_msg);
  toast(error_msg, "red", 3200);
}

void ConsoleDisplay::_disconnect() {
  state_line("НЕ ЗАЩИЩЕНО", "Нажмите на кнопку питания");
  toast("Защита отключена", "muted", 1800);
}

void ConsoleDisplay::_on_tunnel_lost(const std::string&, int reconnect_attempt, bool traffic_held) {
  const auto words = engine::tunnel_lost_words(reconnect_attempt, traffic_held);
  state_line("СОЕДИНЕНИЕ ПОТЕРЯНО", words.subtitle);
  if (!words.toast.empty()) toast(words.toast, words.toast_colour, words.toast_ms);
}

void ConsoleDisplay::_set_state_idle(const std::string& title, const std::string& subtitle,
                                     const std::string&) {
  state_line(title.empty() ? "НЕ ЗАЩИЩЕНО" : title,
             subtitle.empty() ? "Нажмите на кнопку питания" : subtitle);
}

void ConsoleDisplay::_apply_latency(std::optional<int> ms) {
  // Only changes: the latency loop measures every few seconds.
  if (latency_shown_ && ms == last_latency_) return;
  latency_shown_ = true;
  last_latency_ = ms;
  line("Пинг до узла: " + (ms ? std::to_string(*ms) + " мс" : std::string("—")));
}

void ConsoleDisplay::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  if (ip == "Определяем...") return;  // the placeholder while a lookup runs
  std::string text = ip + " · " + country;
  if (text == last_ip_) return;
  last_ip_ = text;
  line("Ваш IP: " + text);
}

void ConsoleDisplay::set_login_error(const std::string& text, const std::string&) {
  if (!text.empty()) line(text);
}

void ConsoleDisplay::_refresh_account_ui(const service::AccountCard& card) {
  std::string text = "Аккаунт: " + card.login + (card.status.empty() ? "" : " · " + card.status);
  if (text == last_account_) return;
  last_account_ = text;
  line(text);
}

void ConsoleDisplay::set_vip_line(const std::string& text, const std::string&) {
  if (text.empty() || text == last_vip_) return;
  last_vip_ = text;
  line(text);
}

void ConsoleDisplay::toast(const std::string& text, const std::string&, int) {
  line("» " + text);
}

void ConsoleDisplay::set_update_label(const std::string& text, const std::string&) {
  if (!text.empty()) line(text);
}

void ConsoleDisplay::show_tick(const engine::SessionTick& tick) {
  if (!tick.connected) return;
  std::string text = tick.timer + " · ↓ " + format_rate(tick.down_rate) + " ↑ " + format_rate(tick.up_rate);
  if (tick.received && tick.sent) {
    text += " · получено " + format_bytes(static_cast<double>(*tick.received)) + ", отправлено " +
            format_bytes(static_cast<double>(*tick.sent));
  }
  line(text);
}

}  // namespace korvi::cli
