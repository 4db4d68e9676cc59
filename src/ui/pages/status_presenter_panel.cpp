// The active node on screen: the chips, the right panel with its quick list and switches, the
// node's latency and the public IP row.
#include <exception>

#include "app/format.h"
#include "app/text.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"
#include "ui/pages/connection_source.h"
#include "ui/pages/right_panel.h"
#include "ui/pages/status_presenter.h"
#include "ui/pages/status_presenter_parts.h"
#include "ui/pages/status_texts.h"
#include "ui/shell/page_context.h"
#include "ui/style/palette.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/stat_chip.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::latency_color, app::to_upper_unicode;
using nodes::AppState, nodes::protocol_label;
using presenter::active_node;
using presenter::as_ll;
using presenter::q;

// With an active node this one call is enough: the chip update ends by redrawing the right panel,
// which in turn redraws the quick list.
void StatusPresenter::_refresh_active_server_info() {
  _update_protocol_chip();
}

// Rewrites the protocol chip only when its label differs from _last_proto. The mode chip, the
// statistics page's node line and the right panel are set on each call, because they can change
// while the protocol stays the same. Without an active node it returns early and those three keep
// what they showed.
void StatusPresenter::_update_protocol_chip() {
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
  if (label != _last_proto) {
    set_label(w_.chip_proto, q(label));
    _last_proto = label;
  }
  // The tunnel mode wins over the kill switch in mode_chip, so a change of the kill switch alters
  // this chip only outside tunnel mode.
  const auto mode = status::mode_chip(presenter::tun_mode(s), s.kill_switch_mode.load());
  set_label(w_.chip_mode, q(mode.text), tone_color(mode.tone));
  if (stats_.node_line) {
    stats_.node_line->setText(q(status::node_title(a->node)) + QStringLiteral("\n") +
                              q(protocol_label(a->node)));
  }
  _refresh_right_panel();
}

// Reads the active node afresh instead of taking it from the caller, so the latency path can call
// it alone. If a step throws a standard exception, the later steps are skipped and the earlier
// ones stand.
void StatusPresenter::_refresh_right_panel() {
  try {
    const auto a = active_node(source_.state());
    if (!a) return;
    panel_.set_node(q(to_upper_unicode(status::node_title(a->node))),
                    q("ЗАЩИЩЕНО · " + protocol_label(a->node)));
    // Text, colour and bar come from the same measurement: 100 ms gives "100 мс" and a bar of
    // 0.75, no measurement gives "—" and an empty bar.
    panel_.set_ping(q(status::ping_text_ru(a->ms)), resolve_color(latency_color(as_ll(a->ms))),
                    status::ping_bar(a->ms));
    _render_quick_list();
  } catch (const std::exception&) {
    // The panel keeps what it showed.
  }
}

void StatusPresenter::_render_quick_list() {
  const nodes::NodesView v = source_.state().nodes_view(RightPanel::kQuickRows);
  std::vector<QuickRow> rows;
  // Nodes and latencies are paired by index, so the view must hold a latency entry, empty or not,
  // for each node it returns.
  for (std::size_t i = 0; i < v.first.size(); ++i) {
    QuickRow r;
    r.title = status::first_chars(status::node_title(v.first[i]), RightPanel::kNameChars);
    r.ms = v.first_ms[i];
    // An active node beyond the fetched rows leaves them all unmarked.
    r.active = static_cast<int>(i) == v.active;
    rows.push_back(std::move(r));
  }
  panel_.render_quick_list(rows);
}

// ---- switches ----

bool StatusPresenter::setting_of(const std::string& key) const {
  // A key that is not listed reads as off, so a switch registered under such a key is drawn
  // unchecked.
  AppState& s = source_.state();
  if (key == "kill") return s.kill_switch_mode.load();
  if (key == "dns") return s.dns_leak_mode.load();
  if (key == "failover") return s.auto_failover_mode.load();
  if (key == "auto") return s.auto_reconnect_mode.load();
  if (key == "always") return s.always_on_mode.load();
  if (key == "turbo") return s.turbo_mode.load();
  if (key == "mode") return presenter::tun_mode(s);
  return false;
}

// The switch's own position is taken as the wanted value, so it must have flipped before this
// runs. A key outside the three below changes no setting, yet the settings are still saved and the
// switches set again from the state.
void StatusPresenter::_toggle_quick(const std::string& key) {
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
  // A failed save brings only a toast here: this method does not take the new value back, and the
  // switches are then set from the state as usual.
  if (auto err = source_.save_settings()) toast(*err, app::Tone::error, 3200);
  _sync_switches();
  _update_protocol_chip();
}

// One setting can have several switches. Its value is read once per key, so they all get the same
// one, and a switch that throws does not keep the rest from being updated.
void StatusPresenter::_sync_switches() {
  for (const std::string& key : ctx_.switch_keys()) {
    const bool on = setting_of(key);
    for (ToggleSwitch* toggle : ctx_.switches(key)) {
      try {
        toggle->set_checked(on);
      } catch (...) {
      }
    }
  }
}

// ---- latency and public IP ----

void StatusPresenter::_apply_latency(std::optional<int> ms) {
  bind_pages();
  const auto colour = latency_color(as_ll(ms));
  if (w_.st_ping) w_.st_ping->set(ms ? q(std::to_string(*ms) + " ms") : QStringLiteral("—"), colour);
  if (stats_.ping) stats_.ping->set(ms ? q(std::to_string(*ms) + " ms") : QStringLiteral("— ms"), colour);
  _refresh_ping_labels();
}

void StatusPresenter::_refresh_ping_labels() {
  // The panel's ping and the quick list show the same measurements as the node cards (the router
  // hands the cards themselves to the servers page).
  _refresh_right_panel();
}

void StatusPresenter::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  set_label(w_.my_ip_val_lbl, q(ip));
  set_label(w_.my_geo_val_lbl, QStringLiteral("🌍 ") + q(country));
}

// The address is read back from the label that _ui_set_my_ip fills, so the clipboard gets exactly
// the text on screen at that moment.
void StatusPresenter::_copy_my_ip() {
  if (!w_.my_ip_val_lbl) return;
  try {
    ctx_.seams().clipboard->set_text(w_.my_ip_val_lbl->text());
  } catch (...) {
    return;  // no toast when the clipboard fails
  }
  toast("IP скопирован в буфер обмена", app::Tone::success, 1600);
}

}  // namespace korvi::ui
