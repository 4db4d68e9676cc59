/*
 * Turns connection events into what the window shows: titles, pill, side status, power control,
 * chips and toasts. The constructor registers the object as the connect, latency and geo display
 * and hooks up the buttons, switches, tick and frame; the destructor withdraws the display
 * registrations. Each event enters through show, which stores the new state and picks the look
 * overload for the change. The looks for a failure, a disconnect and a lost tunnel start from the
 * AtRest look and overwrite parts of it. state_ is shared with the frame callback, which keeps the
 * power control's phase in step with it.
 */
#include "ui/pages/status_presenter.h"

#include <cmath>
#include <variant>

#include "engine/tunnel_lost_words.h"
#include "ui/hero/hero_canvas.h"
#include "ui/pages/connection_source.h"
#include "ui/pages/right_panel.h"
#include "ui/pages/status_presenter_parts.h"
#include "ui/pages/status_texts.h"
#include "ui/shell/engine_port.h"
#include "ui/shell/page_context.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/stat_chip.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::json, app::Tone;
using nodes::AppState;
using presenter::q;

// The callbacks set up here hold a plain this, and the button connections have no context object
// that would end them with the presenter. The presenter must therefore live as long as the widgets
// and the context can still call it.
StatusPresenter::StatusPresenter(PageContext& ctx, ConnectionSource& source, HomeWidgets& home,
                                 RightPanel& panel)
    : ctx_(ctx), source_(source), w_(home), panel_(panel) {
  auto& d = ctx_.displays();
  d.connect = this;
  d.latency = this;
  d.geo = this;
  for (const auto& [key, toggle] : panel_.quick_switches()) {
    ctx_.register_switch(key, toggle);
    // The init capture gives each lambda its own copy of the key, as the loop's binding ends with
    // the iteration.
    toggle->set_on_toggled([this, key = key](bool) { _toggle_quick(key); });
  }
  panel_.set_on_select([this](int index) { source_.select_node(index); });
  if (w_.power_canvas) w_.power_canvas->set_on_click([this] { _on_power_click(); });
  if (w_.btn_refresh)
    QObject::connect(w_.btn_refresh, &QPushButton::clicked, [this] { ctx_.engine().update_public_ip(); });
  if (w_.btn_copy) QObject::connect(w_.btn_copy, &QPushButton::clicked, [this] { _copy_my_ip(); });
  ctx_.on_tick([this] { _tick(); });
  ctx_.on_frame([this] { _animate(); });
  ctx_.on_farewell([this] { farewell(); });
  _sync_switches();
  _refresh_right_panel();
}

StatusPresenter::~StatusPresenter() {
  auto& d = ctx_.displays();
  // A slot is cleared only while it still points here; if another display has taken it over since,
  // that registration stays.
  if (d.connect == this) d.connect = nullptr;
  if (d.latency == this) d.latency = nullptr;
  if (d.geo == this) d.geo = nullptr;
}

// ---- small setters ----

void StatusPresenter::set_label(QLabel* label, const QString& text, std::optional<QColor> colour) {
  // A missing label is skipped, so callers need no checks of their own. Unchanged text is not set
  // again, which spares needless layout work on repeated calls, and without a colour the label
  // keeps the one it has.
  if (!label) return;
  if (label->text() != text) label->setText(text);
  if (colour) set_text_color(label, *colour);
}

void StatusPresenter::set_side(const QString& state, const QColor& state_colour, std::optional<QString> line,
                               double bar) {
  // An absent line leaves the second row as it was, while the bar is written on every call. The
  // looks pass 0.0 at rest, 0.45 while connecting and 1.0 when connected.
  const SideStatus side = ctx_.side_status();
  set_label(side.state, state, state_colour);
  if (line) set_label(side.line, *line);
  if (side.bar) side.bar->set_value(bar);
}

void StatusPresenter::_set_pill(const std::string& text, const QColor& colour) {
  set_label(w_.pill_lbl, q(text), colour);
  set_label(w_.pill_dot, QStringLiteral("●"), colour);
}

void StatusPresenter::toast(const std::string& text, Tone tone, int duration_ms) {
  ctx_.toast(q(text), tone, duration_ms);
}

std::uint64_t StatusPresenter::now_ms() {
  // Rounded to the nearest millisecond rather than cut: 12.3456 s becomes 12346.
  return static_cast<std::uint64_t>(std::llround(ctx_.seams().clock->wall_seconds() * 1000.0));
}

// ---- the power control ----

void StatusPresenter::sync_phase() {
  if (!w_.power_canvas) return;
  // Every state other than connected and connecting counts as rest; state_hex groups the states
  // the same way, and the two must stay in step.
  w_.power_canvas->model().set_phase(state_ == engine::ConnectionState::connected    ? hero::Phase::connected
                                     : state_ == engine::ConnectionState::connecting ? hero::Phase::connecting
                                                                                     : hero::Phase::rest);
}

std::string_view StatusPresenter::state_hex() const {
  if (state_ == engine::ConnectionState::connected) return P.accent;
  if (state_ == engine::ConnectionState::connecting) return P.progress_violet;
  return P.muted2;
}

void StatusPresenter::paint_power(std::string_view hex) {
  if (!w_.power_canvas) return;
  // update() only schedules a repaint, so the phase and the colours set before it appear together.
  sync_phase();
  w_.power_canvas->model().paint_colors(hex);
  w_.power_canvas->update();
}

void StatusPresenter::celebrate(int sparks, double power, int hearts) {
  if (!w_.power_canvas) return;
  // Looks call this before their toast, so an exception let through here would cost the user the
  // message as well.
  try {
    w_.power_canvas->model().celebrate(sparks, power, hearts, now_ms());
  } catch (...) {
    // An effect that cannot start shows nothing.
  }
}

void StatusPresenter::_on_power_click() {
  // The canvas has started the ripple in the state colour; the engine ignores the click while connecting.
  ctx_.engine().toggle_connection();
}

void StatusPresenter::farewell() {
  const auto& o = hero::FAREWELL_BURST;
  celebrate(o.sparks, o.power, o.hearts);
}

void StatusPresenter::_animate() {
  if (!w_.power_canvas) return;
  // The phase is taken from state_ on every frame, so it is right even after a look that does not
  // paint the power control, such as TryProgress.
  sync_phase();
  const auto r = w_.power_canvas->model().animate(ctx_.active_page() == "home");
  if (r.painted) w_.power_canvas->update();
  // Only the pink is set here; _set_pill gives the dot its state colour again.
  if (r.pill_dot_pink) set_label(w_.pill_dot, QStringLiteral("●"), col(P.pink));
}

// ---- looks ----

void StatusPresenter::show(const engine::ConnectionEvent& event) {
  // Must come before the visit: the looks paint through sync_phase and state_hex, which read
  // state_ and would otherwise use the previous state.
  state_ = event.state;
  std::visit([this](const auto& change) { look(change); }, event.change);
}

void StatusPresenter::look(const engine::Connecting&) {
  set_label(w_.title_lbl, QStringLiteral("ПОДКЛЮЧЕНИЕ"), tone_color(Tone::progress));
  set_label(w_.sub_lbl, QStringLiteral("Маршрутизация пакетов и шифрование..."), tone_color(Tone::muted));
  _set_pill("Подключение…", tone_color(Tone::progress));
  // The bar stands at a fixed 0.45 for the whole attempt; TryProgress changes the subtitle alone.
  set_side(QStringLiteral("Подключение"), tone_color(Tone::progress),
           QStringLiteral("Устанавливаем туннель…"), 0.45);
  paint_power(P.progress_violet);
}

void StatusPresenter::look(const engine::TryProgress& p) {
  // With a single candidate a count of 1/1 says nothing, so the subtitle set by the Connecting
  // look stays. The second of five nodes reads "Узел 2/5: " and its label.
  if (p.total < 2) return;
  set_label(w_.sub_lbl,
            q("Узел " + std::to_string(p.attempt) + "/" + std::to_string(p.total) + ": " + p.label),
            tone_color(Tone::muted));
}

void StatusPresenter::look(const engine::AtRest& rest) {
  bind_pages();
  // Only the success tone counts as ready. An error tone also gets the switched-off pill and side
  // status here, which is why ConnectFailed and TunnelLost set their own pill after this look.
  const bool ready = rest.tone == Tone::success;
  set_label(w_.title_lbl, q(rest.title.empty() ? "НЕ ЗАЩИЩЕНО" : rest.title), tone_color(rest.tone));
  set_label(w_.sub_lbl,
            q(status::cut_subtitle(rest.subtitle.empty() ? "Нажмите на кнопку питания" : rest.subtitle)),
            tone_color(rest.tone == Tone::error ? Tone::error : Tone::muted));
  set_label(w_.timer_lbl, QStringLiteral("00:00:00"));
  if (stats_.received) stats_.received->set(QStringLiteral("0.00 B"), "text");
  if (stats_.sent) stats_.sent->set(QStringLiteral("0.00 B"), "text");
  if (stats_.speed) stats_.speed->set(QStringLiteral("0.0 B/s"), "muted");
  set_label(w_.dl_val, QStringLiteral("0.0 KB/s"), col(P.text));
  set_label(w_.up_val, QStringLiteral("0.0 KB/s"), col(P.text));
  set_side(ready ? QStringLiteral("Готово") : QStringLiteral("Выключено"), col(P.text),
           QStringLiteral("Нет активного туннеля"), 0.0);
  if (ready) {
    _set_pill("СЕТЬ", tone_color(Tone::success));
  } else {
    _set_pill("ВЫКЛ", tone_color(Tone::muted));
  }
  // The colour follows state_, not the tone of this look: a resting look shown while state_ is
  // connecting is painted violet.
  paint_power(state_hex());
  _refresh_right_panel();
}

void StatusPresenter::look(const engine::Connected& c) {
  AppState& s = source_.state();
  if (c.geo && c.geo->is_object()) {
    const json& geo = *c.geo;
    auto text = [&](const char* key, const char* fallback) {
      auto it = geo.find(key);
      if (it != geo.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
      return std::string(fallback);
    };
    _ui_set_my_ip(text("query", "0.0.0.0"), text("country", "Неизвестно"));
  }
  const bool tun = presenter::tun_mode(s);
  const bool kill = s.kill_switch_mode.load();
  const std::string country = s.server_country_now();
  set_label(w_.title_lbl, QStringLiteral("ЗАЩИЩЕНО"), tone_color(Tone::accent));
  set_label(w_.sub_lbl,
            q(status::cut_subtitle(status::connected_subtitle(tun, country, s.auto_node_mode.load()))),
            tone_color(Tone::muted));
  _set_pill(status::connected_pill(tun, kill), tone_color(Tone::accent));
  // This look does not reset the timer label, so the side line repeats whatever time it shows at
  // this moment.
  const QString timer = w_.timer_lbl ? w_.timer_lbl->text() : QStringLiteral("00:00:00");
  set_side(QStringLiteral("Защищено"), tone_color(Tone::accent), q(country) + QStringLiteral(" · ") + timer,
           1.0);
  paint_power(P.accent);

  _refresh_diagnostics();
  _render_server_list();
  // The latency's own refresh redraws the right panel; without an active node it is done here.
  if (auto a = presenter::active_node(s)) {
    _apply_latency(a->ms);
  } else {
    _refresh_right_panel();
  }
  const auto& o = hero::CONNECTED_BURST;
  celebrate(o.sparks, o.power, o.hearts);
  // True only outside TUN mode with a proxy that is not system-wide. If the diagnostics throw, it
  // stays false and the ordinary toast appears. The warning wins over the failover message, so a
  // connection that is both shows the warning alone.
  bool local_only = false;
  try {
    local_only = !tun && !source_.diagnostics().proxy_system_wide;
  } catch (...) {
  }
  if (local_only) {
    // Other programs reach the tunnel only when pointed at it by hand: say so instead.
    toast(engine::LOCAL_PROXY_ONLY_TOAST, Tone::warning, 5200);
  } else if (c.failover) {
    toast("Узел недоступен — подключено: " + country, Tone::success, 2600);
  } else {
    toast("Подключено: " + country, Tone::success, 2200);
  }
}

void StatusPresenter::look(const engine::ConnectFailed& f) {
  // The resting look has to come first, since it writes the pill and side status that the next
  // lines replace. The toast carries the whole error, while the side line gets only its first 40
  // characters.
  look(engine::AtRest{"ОШИБКА ПОДКЛЮЧЕНИЯ", f.error, Tone::error});
  _set_pill("Ошибка", tone_color(Tone::error));
  set_side(QStringLiteral("Ошибка"), tone_color(Tone::error), q(status::first_chars(f.error, 40)), 0.0);
  toast(f.error, Tone::error, 3200);
}

void StatusPresenter::look(const engine::Disconnected&) {
  // The empty title and subtitle select the default texts of the resting look.
  look(engine::AtRest{});
  const auto& o = hero::DISCONNECT_BURST;
  celebrate(o.sparks, o.power, o.hearts);
  toast("Защита отключена", Tone::muted, 1800);
}

void StatusPresenter::look(const engine::TunnelLost& lost) {
  // The wording depends on the reconnect attempt and on whether traffic is held. An empty toast
  // text means that none is shown, and the side status stays as the resting look left it.
  const auto words = engine::tunnel_lost_words(lost.reconnect_attempt, lost.traffic_held);
  look(engine::AtRest{"СОЕДИНЕНИЕ ПОТЕРЯНО", words.subtitle, Tone::error});
  _set_pill("ОБРЫВ", tone_color(Tone::error));
  if (!words.toast.empty()) toast(words.toast, words.toast_tone, words.toast_ms);
}

// ---- passed on to the other pages ----

void StatusPresenter::_render_server_list() {
  // The list is reached through the registered node display, so the presenter depends on no
  // particular page; with none registered the call does nothing.
  if (auto* nodes = ctx_.displays().nodes) nodes->_render_server_list();
}

void StatusPresenter::_render_visible_server_list() {
  if (auto* nodes = ctx_.displays().nodes) nodes->_render_visible_server_list();
}

}  // namespace korvi::ui
