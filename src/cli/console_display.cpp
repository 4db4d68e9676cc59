#include "cli/console_display.h"

#include <algorithm>
#include <cmath>

#include "app/format.h"
#include "app/text.h"
#include "engine/candidates.h"
#include "nodes/server_node.h"

namespace korvi::cli {

ConsoleDisplay::ConsoleDisplay(std::FILE* out) : out_(out) {}

void ConsoleDisplay::bind(AppState& state, Counters counters) {
  state_ = &state;
  counters_ = std::move(counters);
}

void ConsoleDisplay::line(const std::string& text) {
  std::lock_guard lock(out_mutex_);
  std::fprintf(out_, "%s\n", text.c_str());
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
  const std::string country = engine::to_upper_unicode(state_->server_country);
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

void ConsoleDisplay::_on_tunnel_lost(const std::string&, int reconnect_attempt) {
  if (reconnect_attempt > 0) {
    state_line("СОЕДИНЕНИЕ ПОТЕРЯНО", "Интернет восстановлен. Повторное подключение...");
    toast("Обрыв связи. Переподключение " + std::to_string(reconnect_attempt) + "/3...", "yellow", 2200);
  } else {
    state_line("СОЕДИНЕНИЕ ПОТЕРЯНО", "Подключитесь снова, когда сеть будет доступна");
    toast("Соединение потеряно. Интернет восстановлен.", "red", 2800);
  }
}

void ConsoleDisplay::_set_state_idle(const std::string& title, const std::string& subtitle,
                                     const std::string&) {
  state_line(title.empty() ? "НЕ ЗАЩИЩЕНО" : title,
             subtitle.empty() ? "Нажмите на кнопку питания" : subtitle);
}

void ConsoleDisplay::_refresh_active_server_info() {
  if (!state_) return;
  std::lock_guard lock(state_->_state_lock);
  if (state_->servers.empty()) {
    state_->server_country = "Нет серверов";
    return;
  }
  int active = state_->active_server_idx.load();
  if (active < 0 || active >= static_cast<int>(state_->servers.size())) {
    active = 0;
    state_->active_server_idx = 0;
  }
  state_->server_country = display_name(state_->servers[static_cast<std::size_t>(active)], "Неизвестно");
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

void ConsoleDisplay::_tick(double now) {
  if (!state_ || !state_->is_connected.load()) return;
  std::optional<IoTotals> io;
  if (counters_) io = counters_();
  double down = 0, up = 0;
  std::optional<IoTotals> start;
  {
    std::lock_guard lock(state_->_proxy_lock);
    if (io && state_->_io_prev) {
      const double dt = std::max(now - state_->_io_prev->time, 0.05);
      down = std::max(
          0.0, (static_cast<double>(io->received) - static_cast<double>(state_->_io_prev->received)) / dt);
      up = std::max(0.0, (static_cast<double>(io->sent) - static_cast<double>(state_->_io_prev->sent)) / dt);
    }
    if (io) state_->_io_prev = IoSample{now, io->received, io->sent};
    start = state_->_io_start;
  }
  std::string text =
      timer_text(now - state_->session_start.load()) + " · ↓ " + format_rate(down) + " ↑ " + format_rate(up);
  if (io && start) {
    text += " · получено " +
            format_bytes(
                static_cast<double>(io->received > start->received ? io->received - start->received : 0)) +
            ", отправлено " +
            format_bytes(static_cast<double>(io->sent > start->sent ? io->sent - start->sent : 0));
  }
  line(text);
}

}  // namespace korvi::cli
