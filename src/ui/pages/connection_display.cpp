/*
 * Shows the tunnel's state on the home page, in the shell's side status, on the right panel and,
 * once bound, in the statistics and diagnostics widgets. The constructor enters the object in the
 * shared display table and hooks the buttons, the once-a-second tick, the animation frame and the
 * farewell. Connection events then arrive as calls that restyle the widgets at once, while `_tick`
 * adds the running figures: timer, rates and traffic totals. Clicks go the other way, to the
 * engine port or the connection source, and quick switches write the shared state before the
 * settings are saved. Most widgets may be absent, so updates check the pointer first.
 */
#include "ui/pages/connection_display.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "app/format.h"
#include "app/text.h"
#include "engine/tunnel_lost_words.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"
#include "ui/hero/hero_canvas.h"
#include "ui/pages/connection_source.h"
#include "ui/pages/right_panel.h"
#include "ui/pages/status_texts.h"
#include "ui/shell/engine_port.h"
#include "ui/shell/page_context.h"
#include "ui/style/palette.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/stat_chip.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::format_bytes, app::format_rate, app::json, app::latency_color, app::to_upper_unicode;
using nodes::AppState, nodes::ServerNode, nodes::_server_key, nodes::protocol_label;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Accepts a palette role or a ready hex value, because the canvas model is given hex while the
// callers here pass role names such as "accent". An unknown key comes back unchanged.
std::string_view hex_of(std::string_view key) {
  if (auto role = P.by_key(key)) return *role;
  return key;  // already "#RRGGBB"
}

// Widens the measurement for `latency_color`; a missing one stays missing instead of turning into
// 0 ms.
std::optional<long long> as_ll(std::optional<int> ms) {
  return ms ? std::optional<long long>(*ms) : std::nullopt;
}

// The active node as the chips and the panel take it: the index limited to the last one.
struct ActiveNode {
  ServerNode node;
  // Stays empty when `_pings` has no entry under the node's `_server_key`.
  std::optional<int> ms;
};

// Copies the node and its ping under one lock, so both come from the same moment and the caller
// can use them after the lock is released. Returns nothing for an empty server list.
std::optional<ActiveNode> active_node(AppState& state) {
  std::lock_guard lock(state._state_lock);
  if (state.servers.empty()) return std::nullopt;
  const int count = static_cast<int>(state.servers.size());
  // The stored index may point past the list: with 3 servers, 7 becomes 2 and -1 becomes 0. The
  // empty-list return above is needed first, since clamp requires its upper bound not to be below
  // the lower one.
  const int at = std::clamp(state.active_server_idx.load(), 0, count - 1);
  ActiveNode a{state.servers[static_cast<std::size_t>(at)], std::nullopt};
  auto it = state._pings.find(_server_key(a.node));
  if (it != state._pings.end()) a.ms = it->second;
  return a;
}

bool tun_mode(AppState& state) {
  return state.vpn_mode_now() == "tun";
}

}  // namespace

ConnectionDisplay::ConnectionDisplay(PageContext& ctx, ConnectionSource& source, HomeWidgets& home,
                                     RightPanel& panel)
    : ctx_(ctx), source_(source), w_(home), panel_(panel) {
  auto& d = ctx_.displays();
  d.connect = this;
  d.latency = this;
  d.geo = this;
  for (const auto& [key, toggle] : panel_.quick_switches()) {
    ctx_.register_switch(key, toggle);
    // The handler keeps its own copy of the key, independent of the loop's binding. It passes only
    // the key, because `_toggle_quick` reads the new position from the switch itself.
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
  // Comes after the registration loop, because `_sync_switches` walks the switches known to the
  // context; the panel's own switches would otherwise not be set from the state here.
  _sync_switches();
  _refresh_right_panel();
}

ConnectionDisplay::~ConnectionDisplay() {
  auto& d = ctx_.displays();
  // Each slot is cleared only while it still points here, so a display that has since taken the
  // slot over is left in place.
  if (d.connect == this) d.connect = nullptr;
  if (d.latency == this) d.latency = nullptr;
  if (d.geo == this) d.geo = nullptr;
}

// ---- small setters ----

void ConnectionDisplay::set_label(QLabel* label, const QString& text,
                                  std::optional<std::string_view> colour) {
  // A null label is accepted, which lets callers pass optional widgets without checking. The text
  // is written only when it differs; a colour, when given, is applied on each call, and without
  // one the label keeps its present colour.
  if (!label) return;
  if (label->text() != text) label->setText(text);
  if (colour) set_text_color(label, resolve_color(*colour));
}

// Without a line the label keeps its text, while the state and the bar are set on each call. The
// bar's values here run from 0.0 for no tunnel to 1.0 for a connected one.
void ConnectionDisplay::set_side(const QString& state, std::string_view state_colour,
                                 std::optional<QString> line, double bar) {
  const SideStatus side = ctx_.side_status();
  set_label(side.state, state, state_colour);
  if (line) set_label(side.line, *line);
  if (side.bar) side.bar->set_value(bar);
}

void ConnectionDisplay::_set_pill(const std::string& text, const std::string& colour) {
  set_label(w_.pill_lbl, q(text), colour);
  set_label(w_.pill_dot, QStringLiteral("●"), colour);
}

std::uint64_t ConnectionDisplay::now_ms() {
  // Rounds to the nearest millisecond instead of cutting off: 12.3456 s gives 12346.
  return static_cast<std::uint64_t>(std::llround(ctx_.seams().clock->wall_seconds() * 1000.0));
}

// Picks up widgets of pages that may be built later than this object, so the methods that need
// them call it first. The two groups bind independently and once each; when both are bound the
// call returns immediately. The search starts at the power canvas's window, so without a canvas
// nothing is bound here.
void ConnectionDisplay::bind_pages() {
  if (stats_bound_ && diag_bound_) return;
  QWidget* top = w_.power_canvas ? w_.power_canvas->window() : nullptr;
  if (!top) return;
  if (!stats_bound_) {
    // The node line serves as the sign that the statistics area is filled in; until it is set, the
    // next call tries again.
    if (ctx_.stats_area().node_line) {
      stats_ = ctx_.stats_area();
      stats_bound_ = true;
    }
  }
  if (!diag_bound_) {
    auto* proxy = top->findChild<QLabel*>(QStringLiteral("_diag_proxy_lbl"));
    auto* core = top->findChild<QLabel*>(QStringLiteral("_diag_xray_lbl"));
    // The proxy and core labels must both be found before the group counts as bound. The other two
    // are optional and stay null when the window has no such label.
    if (proxy && core) {
      diag_ = {proxy, core, top->findChild<QLabel*>(QStringLiteral("_diag_cores_lbl")),
               top->findChild<QLabel*>(QStringLiteral("_diag_fw_lbl"))};
      diag_bound_ = true;
    }
  }
}

// ---- the power control ----

void ConnectionDisplay::sync_phase() {
  if (!w_.power_canvas) return;
  AppState& s = source_.state();
  // Connected wins over connecting when both flags are set; `state_color_key` tests them in the
  // same order, so the phase and the colour agree.
  w_.power_canvas->model().set_phase(s.is_connected.load()  ? hero::Phase::connected
                                     : s._connecting.load() ? hero::Phase::connecting
                                                            : hero::Phase::rest);
}

std::string_view ConnectionDisplay::state_color_key() const {
  AppState& s = source_.state();
  if (s.is_connected.load()) return "accent";
  if (s._connecting.load()) return "yellow";
  return "muted2";
}

// Takes the phase from the live state and only the colour from the caller, then asks for a
// repaint, since changing the model alone does not schedule one here.
void ConnectionDisplay::paint_power(std::string_view colour_key) {
  if (!w_.power_canvas) return;
  sync_phase();
  w_.power_canvas->model().paint_colors(hex_of(colour_key));
  w_.power_canvas->update();
}

// Exceptions stop here because callers still have work to do after the burst: `_on_connected` and
// `_disconnect` show their toast next.
void ConnectionDisplay::celebrate(int sparks, double power, int hearts) {
  if (!w_.power_canvas) return;
  try {
    w_.power_canvas->model().celebrate(sparks, power, hearts, now_ms());
  } catch (...) {
    // An effect that cannot start shows nothing.
  }
}

void ConnectionDisplay::_on_power_click() {
  // The canvas has started the ripple in the state colour; the engine ignores the click while connecting.
  ctx_.engine().toggle_connection();
}

void ConnectionDisplay::farewell() {
  const auto& o = hero::FAREWELL_BURST;
  celebrate(o.sparks, o.power, o.hearts);
}

void ConnectionDisplay::_animate() {
  if (!w_.power_canvas) return;
  sync_phase();
  // The model is told whether the home page is showing and answers what it changed. The canvas is
  // repainted only when it reports something painted, which keeps idle frames cheap.
  const auto r = w_.power_canvas->model().animate(ctx_.active_page() == "home");
  if (r.painted) w_.power_canvas->update();
  if (r.pill_dot_pink) set_label(w_.pill_dot, QStringLiteral("●"), "pink");
}

// ---- looks ----

void ConnectionDisplay::_set_state_connecting() {
  set_label(w_.title_lbl, QStringLiteral("ПОДКЛЮЧЕНИЕ"), "yellow");
  set_label(w_.sub_lbl, QStringLiteral("Маршрутизация пакетов и шифрование..."), "muted");
  _set_pill("Подключение…", "yellow");
  // 0.45 is a fixed position meaning "under way", not measured progress.
  set_side(QStringLiteral("Подключение"), "yellow", QStringLiteral("Устанавливаем туннель…"), 0.45);
  paint_power("yellow");
}

// Says which node is being tried, for example "Узел 2/5: " and the label for attempt 2 of 5. With
// fewer than two candidates there is nothing to count, so the general connecting text stays.
void ConnectionDisplay::_set_try_progress(int attempt, int total, const std::string& label) {
  if (total < 2) return;
  set_label(w_.sub_lbl, q("Узел " + std::to_string(attempt) + "/" + std::to_string(total) + ": " + label),
            "muted");
}

// The common look without a tunnel. Empty arguments select defaults, so `_disconnect` with three
// empty strings gets "НЕ ЗАЩИЩЕНО", the power button hint and the "ВЫКЛ" pill. Green selects the
// "Готово" and "СЕТЬ" texts, and red also colours the subtitle. Callers with their own pill or
// side texts must set them afterwards, because this method overwrites both.
void ConnectionDisplay::_set_state_idle(const std::string& title, const std::string& subtitle,
                                        const std::string& colour) {
  // Binding comes first so that the statistics tiles are reset too, if their page already exists.
  bind_pages();
  const bool green = colour == "green";
  set_label(w_.title_lbl, q(title.empty() ? "НЕ ЗАЩИЩЕНО" : title), colour.empty() ? "text" : colour);
  set_label(w_.sub_lbl, q(status::cut_subtitle(subtitle.empty() ? "Нажмите на кнопку питания" : subtitle)),
            colour == "red" ? "red" : "muted");
  set_label(w_.timer_lbl, QStringLiteral("00:00:00"));
  if (stats_.received) stats_.received->set(QStringLiteral("0.00 B"), "text");
  if (stats_.sent) stats_.sent->set(QStringLiteral("0.00 B"), "text");
  if (stats_.speed) stats_.speed->set(QStringLiteral("0.0 B/s"), "muted");
  set_label(w_.dl_val, QStringLiteral("0.0 KB/s"), "text");
  set_label(w_.up_val, QStringLiteral("0.0 KB/s"), "text");
  set_side(green ? QStringLiteral("Готово") : QStringLiteral("Выключено"), "text",
           QStringLiteral("Нет активного туннеля"), 0.0);
  if (green) {
    _set_pill("СЕТЬ", "green");
  } else {
    _set_pill("ВЫКЛ", "muted");
  }
  // The power control follows the live flags, not the colour argument: if a new attempt is already
  // connecting, it is painted yellow even under a red title.
  paint_power(state_color_key());
  _refresh_right_panel();
}

// Fills in the address, switches the looks to protected, refreshes the dependent views, and only
// then plays the burst and shows one toast. The unnamed number is not used; the latency shown
// comes from the active node's entry in the state.
void ConnectionDisplay::_on_connected(const std::optional<json>& geo, int, bool failover) {
  AppState& s = source_.state();
  // Without a geo object the address and country already on screen stay as they are.
  if (geo && geo->is_object()) {
    // A key that is missing, is not a string or is empty gives the fallback, so an incomplete
    // answer neither throws nor leaves a blank label.
    auto text = [&](const char* key, const char* fallback) {
      auto it = geo->find(key);
      if (it != geo->end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
      return std::string(fallback);
    };
    _ui_set_my_ip(text("query", "0.0.0.0"), text("country", "Неизвестно"));
  }
  const bool tun = tun_mode(s);
  const bool kill = s.kill_switch_mode.load();
  const std::string country = s.server_country;
  set_label(w_.title_lbl, QStringLiteral("ЗАЩИЩЕНО"), "accent");
  set_label(w_.sub_lbl,
            q(status::cut_subtitle(status::connected_subtitle(tun, country, s.auto_node_mode.load()))),
            "muted");
  _set_pill(status::connected_pill(tun, kill), "accent");
  // Reuses the timer text already shown. `_tick` rewrites the side line only when the timer text
  // changes, so this line must agree with the label until then.
  const QString timer = w_.timer_lbl ? w_.timer_lbl->text() : QStringLiteral("00:00:00");
  set_side(QStringLiteral("Защищено"), "accent", q(country) + QStringLiteral(" · ") + timer, 1.0);
  paint_power("accent");

  _refresh_diagnostics();
  _render_server_list();
  // The latency's own refresh redraws the right panel; without an active node it is done here.
  if (auto a = active_node(s)) {
    _apply_latency(a->ms);
  } else {
    _refresh_right_panel();
  }
  const auto& o = hero::CONNECTED_BURST;
  celebrate(o.sparks, o.power, o.hearts);
  bool local_only = false;
  try {
    // In TUN mode the check is cut short and diagnostics are not read. If reading them throws, the
    // flag stays false and the ordinary success toast is shown.
    local_only = !tun && !source_.diagnostics().proxy_system_wide;
  } catch (...) {
  }
  if (local_only) {
    // Other programs reach the tunnel only when pointed at it by hand: say so instead.
    toast(engine::LOCAL_PROXY_ONLY_TOAST, "yellow", 5200);
  } else if (failover) {
    toast("Узел недоступен — подключено: " + country, "green", 2600);
  } else {
    toast("Подключено: " + country, "green", 2200);
  }
}

void ConnectionDisplay::_abort_connection(const std::string& error_msg) {
  // The idle look goes first because it sets the pill to "ВЫКЛ" and the side status to
  // "Выключено"; the error texts below then replace them. The side line gets only the first 40
  // characters of the message, the toast the whole of it.
  _set_state_idle("ОШИБКА ПОДКЛЮЧЕНИЯ", error_msg, "red");
  _set_pill("Ошибка", "red");
  set_side(QStringLiteral("Ошибка"), "red", q(status::first_chars(error_msg, 40)), 0.0);
  toast(error_msg, "red", 3200);
}

void ConnectionDisplay::_disconnect() {
  _set_state_idle("", "", "");
  const auto& o = hero::DISCONNECT_BURST;
  celebrate(o.sparks, o.power, o.hearts);
  toast("Защита отключена", "muted", 1800);
}

// The attempt number and the held-traffic flag only choose the words. The side status keeps the
// idle texts set by `_set_state_idle`, and an empty toast text means that none is shown.
void ConnectionDisplay::_on_tunnel_lost(const std::string&, int reconnect_attempt, bool traffic_held) {
  const auto words = engine::tunnel_lost_words(reconnect_attempt, traffic_held);
  _set_state_idle("СОЕДИНЕНИЕ ПОТЕРЯНО", words.subtitle, "red");
  _set_pill("ОБРЫВ", "red");
  if (!words.toast.empty()) toast(words.toast, words.toast_colour, words.toast_ms);
}

// ---- node info, chips, right panel ----

void ConnectionDisplay::_refresh_active_server_info() {
  _update_protocol_chip();
}

// Redraws what depends on the active node or the mode: both chips, the statistics node line and
// the right panel. With no nodes only the protocol chip changes.
void ConnectionDisplay::_update_protocol_chip() {
  bind_pages();
  AppState& s = source_.state();
  const auto a = active_node(s);
  if (!a) {
    set_label(w_.chip_proto, QStringLiteral("НЕТ УЗЛОВ"));
    // The next node must show its label even when it equals the one shown before.
    _last_proto.clear();
    return;
  }
  const std::string label = status::chip_protocol(a->node);
  // `_last_proto` remembers the label last written, so calls for the same protocol leave the chip
  // alone.
  if (label != _last_proto) {
    set_label(w_.chip_proto, q(label));
    _last_proto = label;
  }
  const auto mode = status::mode_chip(tun_mode(s), s.kill_switch_mode.load());
  set_label(w_.chip_mode, q(mode.text), mode.color);
  if (stats_.node_line) {
    stats_.node_line->setText(q(status::node_title(a->node)) + QStringLiteral("\n") +
                              q(protocol_label(a->node)));
  }
  _refresh_right_panel();
}

void ConnectionDisplay::_refresh_right_panel() {
  try {
    // `active_node` has released the state lock by the time the panel is drawn, and
    // `_render_quick_list` below takes it again for its own reading.
    const auto a = active_node(source_.state());
    if (!a) return;
    panel_.set_node(q(to_upper_unicode(status::node_title(a->node))),
                    q("ЗАЩИЩЕНО · " + protocol_label(a->node)));
    panel_.set_ping(q(status::ping_text_ru(a->ms)), resolve_color(latency_color(as_ll(a->ms))),
                    status::ping_bar(a->ms));
    _render_quick_list();
  } catch (const std::exception&) {
    // The panel keeps what it showed.
  }
}

void ConnectionDisplay::_render_quick_list() {
  AppState& s = source_.state();
  std::vector<QuickRow> rows;
  {
    // The lock covers only the copying of titles and pings into `rows`; the panel draws after this
    // block, so widget work does not hold up other users of the state.
    std::lock_guard lock(s._state_lock);
    const int count = static_cast<int>(s.servers.size());
    // -1 marks no row when the list is empty and also avoids a clamp with bounds 0 and -1, which
    // is undefined. An active node beyond the first `kQuickRows` leaves the visible rows unmarked.
    const int active = count ? std::clamp(s.active_server_idx.load(), 0, count - 1) : -1;
    for (int i = 0; i < count && i < RightPanel::kQuickRows; ++i) {
      const ServerNode& node = s.servers[static_cast<std::size_t>(i)];
      QuickRow r;
      r.title = status::first_chars(status::node_title(node), RightPanel::kNameChars);
      auto it = s._pings.find(_server_key(node));
      if (it != s._pings.end()) r.ms = it->second;
      r.active = i == active;
      rows.push_back(std::move(r));
    }
  }
  panel_.render_quick_list(rows);
}

// ---- switches ----

bool ConnectionDisplay::setting_of(const std::string& key) const {
  AppState& s = source_.state();
  if (key == "kill") return s.kill_switch_mode.load();
  if (key == "dns") return s.dns_leak_mode.load();
  if (key == "failover") return s.auto_failover_mode.load();
  if (key == "auto") return s.auto_reconnect_mode.load();
  if (key == "always") return s.always_on_mode.load();
  if (key == "turbo") return s.turbo_mode.load();
  if (key == "mode") return tun_mode(s);
  return false;
}

// Writes the switch's position into the state, saves, then redraws from the state. Only "kill",
// "dns" and "failover" are written here; another key changes no setting, and the sync below puts
// its switch back to the stored value.
void ConnectionDisplay::_toggle_quick(const std::string& key) {
  auto it = panel_.quick_switches().find(key);
  if (it == panel_.quick_switches().end() || !it->second) return;
  const bool on = it->second->checked();
  AppState& s = source_.state();
  if (key == "kill") {
    s.kill_switch_mode = on;
  } else if (key == "dns") {
    s.dns_leak_mode = on;
  } else if (key == "failover") {
    s.auto_failover_mode = on;
  }
  if (auto err = source_.save_settings()) toast(*err, "red", 3200);
  // Runs after the save, so the switches sharing a key on different pages all show what the state
  // holds at that point, whether or not the save reported an error.
  _sync_switches();
  _update_protocol_chip();
}

void ConnectionDisplay::_sync_switches() {
  for (const std::string& key : ctx_.switch_keys()) {
    const bool on = setting_of(key);
    for (ToggleSwitch* toggle : ctx_.switches(key)) {
      // Caught per switch, so one that fails does not keep the remaining ones from being updated.
      try {
        toggle->set_checked(on);
      } catch (...) {
      }
    }
  }
}

// ---- diagnostics, tick ----

void ConnectionDisplay::attach_diagnostics(DiagnosticsWidgets widgets) {
  diag_ = std::move(widgets);
  // Marks the group as bound so that `bind_pages` does not replace the widgets handed over with
  // ones found by name.
  diag_bound_ = true;
  _refresh_diagnostics();
}

void ConnectionDisplay::_refresh_diagnostics() {
  bind_pages();
  if (!diag_.proxy && !diag_.core) return;  // no page shows them yet: nothing to read
  try {
    const engine::Diagnostics d = source_.diagnostics();
    switch (d.proxy) {
      case engine::ProxyState::ours:
        // Our proxy is shown green only when it applies system-wide. Otherwise the yellow note
        // says that it is local, the same condition that selects the local-only toast in
        // `_on_connected` outside TUN mode.
        if (d.proxy_system_wide) {
          set_label(diag_.proxy, QStringLiteral("Системный прокси: ВКЛ (туннель)"), "green");
        } else {
          set_label(diag_.proxy, q(engine::LOCAL_PROXY_ONLY_NOTE), "yellow");
        }
        break;
      case engine::ProxyState::foreign:
        set_label(diag_.proxy, QStringLiteral("Системный прокси: ВКЛ (сторонний)"), "yellow");
        break;
      case engine::ProxyState::off:
        set_label(diag_.proxy, QStringLiteral("Системный прокси: ВЫКЛ"), "muted");
        break;
    }
    if (d.core_running) {
      set_label(diag_.core, QStringLiteral("Ядро Xray: РАБОТАЕТ"), "green");
    } else {
      set_label(diag_.core, QStringLiteral("Ядро Xray: ОСТАНОВЛЕНО"), "muted");
    }
    // One known core name is enough to rewrite the line; when both are empty the label keeps its
    // earlier text.
    if (!d.proxy_core.empty() || !d.tun_core.empty())
      set_label(diag_.cores,
                QStringLiteral("Прокси: ") + q(d.proxy_core) + QStringLiteral("\nTUN: ") + q(d.tun_core),
                "muted");
    if (diag_.firewall) {
      switch (d.firewall) {
        case engine::FirewallState::active:
          set_label(diag_.firewall, QStringLiteral("Брандмауэр: активен"), "green");
          break;
        case engine::FirewallState::failed:
          set_label(diag_.firewall,
                    QStringLiteral("Брандмауэр: не активен\n") + QString::fromStdString(d.firewall_problem),
                    "red");
          break;
        case engine::FirewallState::inactive:
          set_label(diag_.firewall, QStringLiteral("Брандмауэр: не активен"), "muted");
          break;
      }
    }
  } catch (...) {
    // The labels keep what they showed.
  }
}

// Asks the source for the session's figures and, while connected, copies them to the home and
// statistics widgets. When not connected it leaves them alone, so the zeros written by
// `_set_state_idle` remain.
void ConnectionDisplay::_tick() {
  bind_pages();
  try {
    AppState& s = source_.state();
    // Called before the connected check, so the source gets its tick in each state, connected or
    // not.
    const engine::SessionTick t = source_.tick(ctx_.seams().clock->wall_seconds());
    if (t.connected) {
      const QString timer = q(t.timer);
      // The timer text also decides when the side line is rebuilt: an unchanged text costs no
      // label update.
      if (w_.timer_lbl && w_.timer_lbl->text() != timer) {
        w_.timer_lbl->setText(timer);
        set_label(ctx_.side_status().line, q(s.server_country) + QStringLiteral(" · ") + timer);
      }
      const auto down = source_.down_history();
      const auto up = source_.up_history();
      // The sparklines are given vectors of double, so both histories are copied on each connected
      // tick.
      const std::vector<double> dv(down.begin(), down.end()), uv(up.begin(), up.end());
      if (w_.dl_spark) w_.dl_spark->update_values(dv);
      if (w_.up_spark) w_.up_spark->update_values(uv);
      set_label(w_.dl_val, q(format_rate(t.down_rate)));
      set_label(w_.up_val, q(format_rate(t.up_rate)));
      if (stats_.speed) stats_.speed->set(q(format_rate(t.down_rate + t.up_rate)), "accent");
      // A total that the source did not supply leaves its tile at the last value instead of
      // showing zero.
      if (t.received && stats_.received) stats_.received->set(q(format_bytes(double(*t.received))), "accent");
      if (t.sent && stats_.sent) stats_.sent->set(q(format_bytes(double(*t.sent))), "purple");
      // The graph is redrawn only when the page supplies a visibility test and it answers yes, so
      // a hidden graph costs nothing.
      if (stats_.redraw_graph && stats_.visible && stats_.visible()) stats_.redraw_graph();
    }
  } catch (...) {
    // The tick goes on next second.
  }
  // Counted outside the try block, so a failed tick still moves the count on. Diagnostics are read
  // on ticks 3, 6, 9 and so on, and only while the "profile" page is open.
  ++_diag_tick;
  if (_diag_tick % 3 == 0 && ctx_.active_page() == "profile") _refresh_diagnostics();
}

// ---- latency and public IP ----

void ConnectionDisplay::_apply_latency(std::optional<int> ms) {
  bind_pages();
  const auto colour = latency_color(as_ll(ms));
  if (w_.st_ping) w_.st_ping->set(ms ? q(std::to_string(*ms) + " ms") : QStringLiteral("—"), colour);
  if (stats_.ping) stats_.ping->set(ms ? q(std::to_string(*ms) + " ms") : QStringLiteral("— ms"), colour);
  _refresh_ping_labels();
}

void ConnectionDisplay::_refresh_ping_labels() {
  // The panel's ping and the quick list show the same measurements as the node cards (the router
  // hands the cards themselves to the servers page).
  _refresh_right_panel();
}

void ConnectionDisplay::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  set_label(w_.my_ip_val_lbl, q(ip));
  set_label(w_.my_geo_val_lbl, QStringLiteral("🌍 ") + q(country));
}

void ConnectionDisplay::_copy_my_ip() {
  if (!w_.my_ip_val_lbl) return;
  try {
    // Takes the text from the label, so the clipboard receives exactly the address on screen.
    ctx_.seams().clipboard->set_text(w_.my_ip_val_lbl->text());
  } catch (...) {
    return;  // no toast when the clipboard fails
  }
  toast("IP скопирован в буфер обмена", "green", 1600);
}

std::string ConnectionDisplay::current_page() {
  return ctx_.active_page();
}

// ---- passed on to the shell and the other pages ----

void ConnectionDisplay::_render_server_list() {
  // The nodes display may not be registered, in which case there is no list to redraw and the
  // request is dropped.
  if (auto* nodes = ctx_.displays().nodes) nodes->_render_server_list();
}

void ConnectionDisplay::_switch_page(const std::string& page_key) {
  ctx_.switch_page(page_key);
}

void ConnectionDisplay::_focus_login() {
  if (auto* account = ctx_.displays().account) account->_focus_login();
}

void ConnectionDisplay::toast(const std::string& text, const std::string& colour, int duration_ms) {
  ctx_.toast(q(text), colour, duration_ms);
}

}  // namespace korvi::ui
