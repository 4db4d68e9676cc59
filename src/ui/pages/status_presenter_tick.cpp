// The one-second tick of a session (timer, rates, totals, the statistics page) and the security
// page's diagnostic lines, with the finding of those pages' widgets.
#include <QWidget>

#include "app/format.h"
#include "ui/hero/hero_canvas.h"
#include "ui/pages/connection_source.h"
#include "ui/pages/status_presenter.h"
#include "ui/pages/status_presenter_parts.h"
#include "ui/shell/page_context.h"
#include "ui/style/palette.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/stat_chip.h"

namespace korvi::ui {

using app::format_bytes, app::format_rate, app::Tone;
using nodes::AppState;
using presenter::q;

// Each of the two widget sets is looked for until it is found and then not searched again. Methods
// that write to those pages call this first; once both flags are set it returns at once.
void StatusPresenter::bind_pages() {
  if (stats_bound_ && diag_bound_) return;
  // The power canvas is the way to the top-level window. Without it neither set is bound, and the
  // next call tries again.
  QWidget* top = w_.power_canvas ? w_.power_canvas->window() : nullptr;
  if (!top) return;
  if (!stats_bound_) {
    // A filled node_line is taken as the sign that the statistics page exists. Copying the area
    // sooner would set the flag on a set without its widgets, and they would never be picked up.
    if (ctx_.stats_area().node_line) {
      stats_ = ctx_.stats_area();
      stats_bound_ = true;
    }
  }
  if (!diag_bound_) {
    auto* proxy = top->findChild<QLabel*>(QStringLiteral("_diag_proxy_lbl"));
    auto* core = top->findChild<QLabel*>(QStringLiteral("_diag_xray_lbl"));
    // The proxy and core labels are both required, the other two may be null. Those two must exist
    // by the time the first pair is found, because the flag ends the search for all four.
    if (proxy && core) {
      diag_ = {proxy, core, top->findChild<QLabel*>(QStringLiteral("_diag_cores_lbl")),
               top->findChild<QLabel*>(QStringLiteral("_diag_fw_lbl"))};
      diag_bound_ = true;
    }
  }
}

void StatusPresenter::attach_diagnostics(DiagnosticsWidgets widgets) {
  diag_ = std::move(widgets);
  // The flag has to be set before the refresh: bind_pages runs inside it and could otherwise
  // replace the labels just handed over with ones found by name.
  diag_bound_ = true;
  _refresh_diagnostics();
}

void StatusPresenter::_refresh_diagnostics() {
  bind_pages();
  // The pointers clear themselves when their labels are destroyed, so this also stops the reading
  // after the page is gone.
  if (!diag_.proxy && !diag_.core) return;  // no page shows them yet: nothing to read
  try {
    const engine::Diagnostics d = source_.diagnostics();
    switch (d.proxy) {
      case engine::ProxyState::ours:
        if (d.proxy_system_wide) {
          set_label(diag_.proxy, QStringLiteral("Системный прокси: ВКЛ (туннель)"),
                    tone_color(Tone::success));
        } else {
          set_label(diag_.proxy, q(engine::LOCAL_PROXY_ONLY_NOTE), tone_color(Tone::warning));
        }
        break;
      case engine::ProxyState::foreign:
        set_label(diag_.proxy, QStringLiteral("Системный прокси: ВКЛ (сторонний)"),
                  tone_color(Tone::warning));
        break;
      case engine::ProxyState::off:
        set_label(diag_.proxy, QStringLiteral("Системный прокси: ВЫКЛ"), tone_color(Tone::muted));
        break;
    }
    if (d.core_running) {
      set_label(diag_.core, QStringLiteral("Ядро Xray: РАБОТАЕТ"), tone_color(Tone::success));
    } else {
      set_label(diag_.core, QStringLiteral("Ядро Xray: ОСТАНОВЛЕНО"), tone_color(Tone::muted));
    }
    // One filled name is enough to write both lines, the other then showing only its caption. With
    // both empty the label keeps its earlier text.
    if (!d.proxy_core.empty() || !d.tun_core.empty())
      set_label(diag_.cores,
                QStringLiteral("Прокси: ") + q(d.proxy_core) + QStringLiteral("\nTUN: ") + q(d.tun_core),
                tone_color(Tone::muted));
    if (diag_.firewall) {
      switch (d.firewall) {
        case engine::FirewallState::active:
          set_label(diag_.firewall, QStringLiteral("Брандмауэр: активен"), tone_color(Tone::success));
          break;
        case engine::FirewallState::failed:
          // A failure shares its first line with the plain inactive state; the error colour and
          // the reason on the second line tell them apart.
          set_label(diag_.firewall,
                    QStringLiteral("Брандмауэр: не активен\n") + QString::fromStdString(d.firewall_problem),
                    tone_color(Tone::error));
          break;
        case engine::FirewallState::inactive:
          set_label(diag_.firewall, QStringLiteral("Брандмауэр: не активен"), tone_color(Tone::muted));
          break;
      }
    }
  } catch (...) {
    // The labels keep what they showed.
  }
}

void StatusPresenter::_tick() {
  bind_pages();
  try {
    AppState& s = source_.state();
    // The source is ticked without a session too, since its answer is what tells whether one is
    // connected. When none is, the widgets below stay untouched.
    const engine::SessionTick t = source_.tick(ctx_.seams().clock->wall_seconds());
    if (t.connected) {
      const QString timer = q(t.timer);
      // The label's own text serves as the memory of the last value. The sidebar line is written
      // in the same branch, so it changes only together with the timer.
      if (w_.timer_lbl && w_.timer_lbl->text() != timer) {
        w_.timer_lbl->setText(timer);
        set_label(ctx_.side_status().line, q(s.server_country_now()) + QStringLiteral(" · ") + timer);
      }
      const auto down = source_.down_history();
      const auto up = source_.up_history();
      const std::vector<double> dv(down.begin(), down.end()), uv(up.begin(), up.end());
      if (w_.dl_spark) w_.dl_spark->update_values(dv);
      if (w_.up_spark) w_.up_spark->update_values(uv);
      set_label(w_.dl_val, q(format_rate(t.down_rate)));
      set_label(w_.up_val, q(format_rate(t.up_rate)));
      if (stats_.speed) stats_.speed->set(q(format_rate(t.down_rate + t.up_rate)), "accent");
      // The totals are optional: when one is absent its chip keeps the last figure, while the
      // rates are written on each connected tick.
      if (t.received && stats_.received) stats_.received->set(q(format_bytes(double(*t.received))), "accent");
      if (t.sent && stats_.sent) stats_.sent->set(q(format_bytes(double(*t.sent))), "purple");
      // Only the graph waits for its page to be visible; the chips above are set either way.
      if (stats_.redraw_graph && stats_.visible && stats_.visible()) stats_.redraw_graph();
    }
  } catch (...) {
    // The tick goes on next second.
  }
  // Counted outside the try block, so the diagnostics keep their pace with no session or after a
  // failed tick. They are read on ticks 3, 6, 9 and so on, and only while the "profile" page is
  // open.
  ++_diag_tick;
  if (_diag_tick % 3 == 0 && ctx_.active_page() == "profile") _refresh_diagnostics();
}

}  // namespace korvi::ui
