#include "cli/console_display.h"

#include <algorithm>
#include <cmath>
#include <variant>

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
  // Keeps lines from different threads from mixing. The mutex is not recursive, so code holding it
  // must not call line() again.
  std::lock_guard lock(out_mutex_);
  // The text is an argument, never the format, so a percent sign in a node name is harmless. The
  // line break comes from the format, after strip_controls has run.
  std::fprintf(out_, "%s\n", strip_controls(text).c_str());
  // Without the flush, output sent to a pipe or file would wait in the buffer.
  std::fflush(out_);
}

void ConsoleDisplay::state_line(const std::string& title, const std::string& subtitle) {
  line(subtitle.empty() ? title : title + " · " + subtitle);
}

void ConsoleDisplay::show(const engine::ConnectionEvent& event) {
  const engine::ConnectionChange& change = event.change;
  if (std::holds_alternative<engine::Connecting>(change)) {
    state_line("ПОДКЛЮЧЕНИЕ", "Маршрутизация пакетов и шифрование...");
  } else if (auto* p = std::get_if<engine::TryProgress>(&change)) {
    if (p->total >= 2)
      line("Узел " + std::to_string(p->attempt) + "/" + std::to_string(p->total) + ": " + p->label);
  } else if (auto* c = std::get_if<engine::Connected>(&change)) {
    show_connected(*c);
  } else if (auto* f = std::get_if<engine::ConnectFailed>(&change)) {
    state_line("ОШИБКА ПОДКЛЮЧЕНИЯ", f->error);
    toast(f->error, app::Tone::error, 3200);
  } else if (std::holds_alternative<engine::Disconnected>(change)) {
    state_line("НЕ ЗАЩИЩЕНО", "Нажмите на кнопку питания");
    toast("Защита отключена", app::Tone::muted, 1800);
  } else if (auto* l = std::get_if<engine::TunnelLost>(&change)) {
    show_lost(*l);
  } else if (auto* r = std::get_if<engine::AtRest>(&change)) {
    state_line(r->title.empty() ? "НЕ ЗАЩИЩЕНО" : r->title,
               r->subtitle.empty() ? "Нажмите на кнопку питания" : r->subtitle);
  }
}

void ConsoleDisplay::show_connected(const engine::Connected& c) {
  if (!state_) return;
  const bool tun = state_->vpn_mode_now() == "tun";
  const std::string country = to_upper_unicode(state_->server_country);
  std::string subtitle = (tun ? "Весь трафик через VPN · " : "Узел: ") + country;
  if (state_->auto_node_mode.load()) subtitle += " · АВТО";
  state_line("ЗАЩИЩЕНО", subtitle);
  if (c.geo) {
    auto text = [&](const char* key, const char* fallback) {
      auto it = c.geo->find(key);
      return (it != c.geo->end() && it->is_string() && !it->get<std::string>().empty())
                 ? it->get<std::string>()
                 : std::string(fallback);
    };
    line("IP: " + text("query", "0.0.0.0") + " · " + text("country", "Неизвестно"));
  }
  if (!tun && !proxy_system_wide_) line(engine::LOCAL_PROXY_ONLY_NOTE);
  if (c.failover) {
    toast("Узел недоступен — подключено: " + state_->server_country, app::Tone::success, 2600);
  } else {
    toast("Подключено: " + state_->server_country, app::Tone::success, 2200);
  }
}

void ConsoleDisplay::show_lost(const engine::TunnelLost& l) {
  const auto words = engine::tunnel_lost_words(l.reconnect_attempt, l.traffic_held);
  state_line("СОЕДИНЕНИЕ ПОТЕРЯНО", words.subtitle);
  if (!words.toast.empty()) toast(words.toast, words.toast_tone, words.toast_ms);
}

void ConsoleDisplay::_apply_latency(std::optional<int> ms) {
  // Only changes: the latency loop measures every few seconds.
  if (latency_shown_ && ms == last_latency_) return;
  // An empty latency is a real state, shown as a dash, so last_latency_ alone cannot tell it from
  // nothing printed yet. The sequence none, none, 40, 40 prints two lines: the dash and 40.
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

void ConsoleDisplay::set_login_error(const std::string& text, app::Tone) {
  if (!text.empty()) line(text);
}

void ConsoleDisplay::_refresh_account_ui(const service::AccountCard& card) {
  // The comparison below is on the finished text, so a changed login or status prints again.
  std::string text = "Аккаунт: " + card.login + (card.status.empty() ? "" : " · " + card.status);
  if (text == last_account_) return;
  last_account_ = text;
  line(text);
}

void ConsoleDisplay::set_vip_line(const std::string& text, app::Tone) {
  if (text.empty() || text == last_vip_) return;
  last_vip_ = text;
  line(text);
}

void ConsoleDisplay::toast(const std::string& text, app::Tone, int) {
  line("» " + text);
}

void ConsoleDisplay::set_update_label(const std::string& text, app::Tone) {
  if (!text.empty()) line(text);
}

void ConsoleDisplay::show_tick(const engine::SessionTick& tick) {
  if (!tick.connected) return;
  std::string text = tick.timer + " · ↓ " + format_rate(tick.down_rate) + " ↑ " + format_rate(tick.up_rate);
  // Totals are added only when both are known; otherwise the line ends with the rates.
  if (tick.received && tick.sent) {
    text += " · получено " + format_bytes(static_cast<double>(*tick.received)) + ", отправлено " +
            format_bytes(static_cast<double>(*tick.sent));
  }
  line(text);
}

}  // namespace korvi::cli
