/*
 * Drives the home page through a connection's life and turns its labels into strings a test can
 * compare. Each step first writes the state's flags and counters, then posts the display call to
 * the fake engine's queue, and post() moves the timers so that the window drains it before the
 * step returns. That order matters: a display call that reads the state must find it already
 * changed.
 */
#pragma once
// The window on a fake engine, with its home page reading the fake's LocalSource that the test sets, and a
// stand-in for the connect engine that posts the display calls in the engine's order.
#include <QLabel>
#include <QTest>
#include <string>

#include "ui/harness/window_fixture.h"
#include "ui/hero/hero_canvas.h"
#include "ui/pages/home_page.h"
#include "ui/pages/right_panel.h"
#include "ui/pages/status_presenter.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui::testing {

inline app::json node(const std::string& country, const std::string& protocol = "vmess", int port = 443) {
  app::json n = {{"ip", "10.0.0." + std::to_string(port % 250)},
                 {"port", port},
                 {"proto", protocol},
                 {"uuid", "11111111-2222-3333-4444-555555555555"}};
  if (!country.empty()) n["country"] = country;
  return n;
}

// A null label gives a marker, so the comparison fails with a readable text instead of a crash.
inline std::string text(const QLabel* l) {
  return l ? l->text().toStdString() : "<gone>";
}
// The palette role of a label's colour, or its hex when it is none.
inline std::string colour_key(const QLabel* l) {
  const QColor c = text_color(l);
  // The first match wins: if two roles share a colour, the earlier one in this list is reported.
  for (const char* key :
       {"text", "muted", "muted2", "accent", "pink", "success_pink", "red", "progress_violet", "purple"}) {
    if (c == col(*P.by_key(key))) return key;
  }
  return c.name().toStdString();
}

class HomeTest : public WindowTest {
 protected:
  void SetUp() override {
    open_running();
    home = static_cast<HomePage*>(window->page("home"));
    ASSERT_NE(home, nullptr);
    src = &engine.source;
    // The steps write to src while the page reads its own source; were they two objects, the page
    // would miss what the steps write.
    ASSERT_EQ(&home->source(), src);
    window->switch_page("home");
  }
  nodes::AppState& state() { return src->state(); }
  StatusPresenter& status() { return home->status(); }
  void show(engine::ConnectionChange change) { status().show(engine::connection_event(std::move(change))); }
  const HomeWidgets& w() { return home->widgets(); }
  hero::HeroModel& model() { return w().power_canvas->model(); }
  // The cast holds because test_seams() installs a FixedClock.
  FixedClock& clock() { return static_cast<FixedClock&>(*window->seams().clock); }

  void set_nodes(std::vector<app::json> nodes, int active = 0) {
    src->set_nodes(std::vector<nodes::ServerNode>(nodes.begin(), nodes.end()), active);
    status()._refresh_active_server_info();
  }
  // Changes the state only; the mode chip follows at the next refresh, such as the one in
  // set_nodes().
  void set_mode(const std::string& mode) { src->set_mode(mode); }

  // ---- the engine's events, posted through the UI queue in its order ----
  void post(std::function<void()> fn) {
    engine.queue.post(std::move(fn));
    advance(40);
  }
  void start_connecting() {
    state()._connecting = true;
    post([this] {
      show(engine::Connecting{});
      status()._refresh_diagnostics();
    });
  }
  void try_progress(int attempt, int total, const std::string& label) {
    post([=, this] { show(engine::TryProgress{attempt, total, label}); });
  }
  void connected(std::optional<app::json> geo = std::nullopt, bool failover = false) {
    state().is_connected = true;
    state()._connecting = false;
    // The fixed clock does not move with advance(), so the session timer reads 00:00:00 until a
    // test changes now.
    state().session_start = clock().now;
    src->start_counting(clock().now);
    post([=, this] { show(engine::Connected{geo, state().active_server_idx.load(), failover}); });
  }
  void teardown_flags() {
    state().is_connected = false;
    state()._connecting = false;
    src->stop_counting();
  }
  void failed(const std::string& error) {
    teardown_flags();
    post([=, this] {
      show(engine::ConnectFailed{error});
      status()._refresh_diagnostics();
      status()._render_server_list();
    });
  }
  void user_disconnect() {
    teardown_flags();
    post([this] {
      show(engine::Disconnected{});
      status()._refresh_diagnostics();
    });
  }
  void lost(int reconnect_attempt, bool traffic_held = false) {
    teardown_flags();
    post([=, this] { show(engine::TunnelLost{"xray: exit", reconnect_attempt, traffic_held}); });
  }
  void repaired() {
    teardown_flags();
    post([this] {
      show(engine::AtRest{"СЕТЬ ВОССТАНОВЛЕНА", "Настройки прокси сброшены", app::Tone::success});
      window->toast(QStringLiteral("Интернет восстановлен"), app::Tone::success, 2400);
    });
  }

  HomePage* home = nullptr;
  LocalSource* src = nullptr;
};

}  // namespace korvi::ui::testing
