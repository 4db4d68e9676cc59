/*
 * Takes six pictures of the home page, from rest through connecting, the burst, connected and lost
 * to failed. Each look is made by setting the state's flags and then showing the event straight on
 * the presenter, without the engine's queue; advance() then plays the animation up to the wanted
 * moment. The result is true only if all six saves succeed.
 */
#pragma once
// The home page in each look of the connection, for the screenshots: the window must run over a
// test engine, so its home page reads a LocalSource that this sets by hand.
#include <QString>
#include <functional>

#include "ui/harness/local_source.h"
#include "ui/pages/home_page.h"
#include "ui/pages/status_presenter.h"
#include "ui/window/main_window.h"

namespace korvi::ui::testing {

inline bool save_home_looks(MainWindow& window, const std::function<void(int)>& advance,
                            const std::function<bool(const QString&)>& save) {
  auto* home = dynamic_cast<HomePage*>(window.page("home"));
  // A window over another source is refused here, before anything in it is changed.
  auto* src = home ? dynamic_cast<LocalSource*>(&home->source()) : nullptr;
  if (!src) return false;
  nodes::AppState& s = src->state();
  StatusPresenter& d = home->status();
  auto show = [&d](engine::ConnectionChange change) { d.show(engine::connection_event(std::move(change))); };
  src->set_nodes(
      {app::json{{"ip", "127.0.0.1"}, {"port", 41801}, {"proto", "vmess"}, {"country", "Нидерланды"}},
       app::json{{"ip", "127.0.0.1"},
                 {"port", 41802},
                 {"proto", "trojan"},
                 {"security", "tls"},
                 {"country", "Германия"}},
       app::json{{"ip", "127.0.0.2"}, {"port", 443}, {"name", "Резервный узел в Финляндии"}}});
  // The keys are address, port and protocol joined by colons and must match the nodes above. The
  // third node gets no ping.
  s.set_ping("127.0.0.1:41801:vmess", 24);
  s.set_ping("127.0.0.1:41802:trojan", 131);
  src->set_mode("proxy");
  window._switch_page("home");
  d._refresh_active_server_info();
  d._ui_set_my_ip("198.51.100.24", "Россия");
  advance(3000);  // past the start-up toasts
  bool ok = save(QStringLiteral("home-rest"));

  s._connecting = true;
  show(engine::Connecting{});
  show(engine::TryProgress{1, 3, "НИДЕРЛАНДЫ"});
  advance(600);
  // Unlike &&, this still calls save after an earlier failure, so one bad picture does not cost
  // the rest.
  ok &= save(QStringLiteral("home-connecting"));

  s._connecting = false;
  s.is_connected = true;
  // 3725 seconds back is 1 hour, 2 minutes and 5 seconds, so the timer has something in each of
  // its fields.
  s.session_start = window.seams().clock->wall_seconds() - 3725;
  show(engine::Connected{app::json{{"query", "203.0.113.7"}, {"country", "Нидерланды"}}, 0, false});
  advance(900);
  ok &= save(QStringLiteral("home-burst"));
  advance(16000);  // every spark and heart gone
  ok &= save(QStringLiteral("home-connected"));

  s.is_connected = false;
  show(engine::TunnelLost{"", 1});
  advance(300);
  ok &= save(QStringLiteral("home-lost"));

  // A failure follows an attempt, so Connecting is shown first, without a picture.
  s._connecting = true;
  show(engine::Connecting{});
  s._connecting = false;
  show(engine::ConnectFailed{
      "Ядро не запустилось: failed to listen on 127.0.0.1:41089: address already in use"});
  advance(300);
  ok &= save(QStringLiteral("home-failed"));
  advance(4000);
  return ok;
}

}  // namespace korvi::ui::testing
