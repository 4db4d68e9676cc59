// The servers page for review: empty, with a preview of mixed links, with a subscription address
// and after its import, and with a list of twelve nodes (one failed, one active, the automatic
// choice on), on the real Application over in-memory backends.
#include "screenshots_servers.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/environment.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "screenshot_files.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/node_view/node_list.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/servers_page.h"
#include "ui/style/palette.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace korvi::ui::testing {

using app::json;
using nodes::node_proto;

namespace {

// Shared by the nodes and links here, so nodes are told apart by address, port and protocol, the
// parts the ping keys are made of.
constexpr const char* kUuid = "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";

// Pairs twelve countries with six kinds by i % 6, so each kind appears twice: nodes 0 and 6 are
// both vless with reality. Node 7 has no country and gets a name in its place.
json twelve_nodes() {
  const char* countries[] = {"Германия", "Нидерланды", "Финляндия", "Латвия", "Польша", "Швеция",
                             "Франция",  "",           "Турция",    "Япония", "США",    "Казахстан"};
  const char* kinds[][3] = {{"vless", "reality", "tcp"}, {"vmess", "tls", "ws"},  {"trojan", "tls", "grpc"},
                            {"vless", "tls", "xhttp"},   {"shadowsocks", "", ""}, {"hysteria2", "tls", ""}};
  json servers = json::array();
  for (int i = 0; i < 12; ++i) {
    json n = json::object();
    // An empty string in the tables means the member is left out, not written as empty text. The
    // same goes for security and type below.
    if (*countries[i]) n["country"] = countries[i];
    if (i == 7) n["name"] = "Резервный узел";
    n["ip"] = "10.0.1." + std::to_string(i + 1);
    n["port"] = 443;
    n["id"] = kUuid;
    n["proto"] = kinds[i % 6][0];
    if (*kinds[i % 6][1]) n["security"] = kinds[i % 6][1];
    if (*kinds[i % 6][2]) n["type"] = kinds[i % 6][2];
    // Members that belong to one kind only: the key goes with reality (nodes 0 and 6), the cipher
    // with shadowsocks (nodes 4 and 10).
    if (i % 6 == 0) n["pbk"] = "pk";
    if (i % 6 == 4) n["method"] = "chacha20-ietf-poly1305";
    servers.push_back(n);
  }
  return servers;
}

}  // namespace

bool shoot_servers(const QDir& dir) {
  bool ok = true;
  test::TempDir tmp;
  const auto data = use_shot_folders(tmp.path());
  json settings = {{"servers", json::array({{{"country", "Германия"},
                                             {"ip", "10.0.0.1"},
                                             {"port", 443},
                                             {"proto", "vless"},
                                             {"security", "reality"},
                                             {"pbk", "pk"},
                                             {"id", kUuid}}})},
                   {"mode", "proxy"},
                   {"autonode", false},
                   {"auth_token", "tok"},
                   {"auth_login", "demo"},
                   {"web_base", "http://127.0.0.1:9"},
                   {"ipapi_base", "http://127.0.0.1:9"}};
  std::ofstream(data / "servers.json") << settings.dump(4);

  test::FakePlatform fakes;
  fakes.connector.answer("10.0.0.1", 443, 31.0);
  DisplayRouter router;
  engine::ApplicationOptions options;
  // The subscription's server, answering with three links.
  options.subscription_opener = [](const http::Request&) {
    // The request is not looked at, so whatever address is asked for gets the same three links,
    // one per line.
    http::Response r;
    r.transport_ok = true;
    r.status = 200;
    r.body = std::string("vless://") + kUuid +
             "@se.example:443?type=tcp&security=reality&pbk=pk#Стокгольм\n" +
             "trojan://secret@pl.example:443?type=ws&security=tls&path=%2Fws#Варшава\n" +
             "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNz@tr.example:8388#Стамбул\n";
    return r;
  };
  ApplicationPort port(router.displays(), fakes.platform(data), std::move(options));
  port.app().latency().set_pauses({600, 600});
  Seams seams = Seams::real();
  auto manual = std::make_unique<service::ManualUiTimers>();
  // The reference is taken before the pointer moves into the seams and is what run steps below.
  service::ManualUiTimers& timers = *manual;
  seams.timers = std::move(manual);
  seams.splash = false;
  auto* window = new MainWindow(port, router, std::move(seams));
  // Moves hand time only and never sleeps. Work on other threads needs real time as well, which
  // the import loop further down adds itself.
  auto run = [&](int ms) {
    for (int done = 0; done < ms; done += 10) {
      timers.advance(10);
      QCoreApplication::processEvents();
    }
  };
  run(400);
  engine::Application& app = port.app();
  auto* page = dynamic_cast<ServersPage*>(window->page("servers"));
  if (!page) return false;

  window->_switch_page("servers");
  run(100);
  ok &= save_png(window, dir, QStringLiteral("servers-empty"));

  // Four complete links and two broken ones, so the preview has both to show. The separators
  // differ (a space after the first, line breaks later), and so do the names, one percent-encoded
  // and the others plain.
  const std::string mixed =
      std::string("vless://") + kUuid +
      "@de.example:443?type=tcp&security=reality&pbk=pk#%D0%93%D0%B5%D1%80%D0%BC%D0%B0%D0%BD%D0%B8%D1%8F "
      "trojan://secret@fi.example:443?type=grpc&security=tls&serviceName=g#Финляндия\n"
      "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNz@ss.example:8388#Рига\n"
      "vless://" +
      kUuid +
      "@nl.example:8443?type=ws&security=tls&path=%2Fws#Амстердам\n"
      "vless://битая-ссылка vmess://";
  page->import_panel()->box()->setPlainText(QString::fromStdString(mixed));
  run(300);
  ok &= save_png(window, dir, QStringLiteral("servers-preview"));
  page->_clear_import();

  {
    // One lock covers the list, the failed mark and the pings, so a thread that takes it never
    // sees pings that belong to a half-filled list. The block ends before the refresh calls below.
    std::lock_guard lock(app.state()._state_lock);
    app.state().servers.clear();
    for (const auto& n : twelve_nodes()) app.state().servers.push_back(n);
    app.state()._failed_nodes.insert("10.0.1.3:443:trojan");
    // By node index; 0 means no ping is stored, which leaves nodes 4, 7 and 11 without an entry.
    const int pings[] = {42, 67, 95, 130, 0, 210, 55, 0, 77, 180, 64, 0};
    for (int i = 0; i < 12; ++i) {
      if (pings[i])
        app.state()._pings["10.0.1." + std::to_string(i + 1) +
                           ":443:" + std::string(node_proto(app.state().servers[i]))] = pings[i];
    }
  }
  app.state().active_server_idx = 1;
  app.state().auto_node_mode = true;
  // The list was written behind the engine's back: the right panel is told as a selection would.
  app.nodes()._refresh_active_server_info();
  router._refresh_active_server_info();
  page->_render_server_list();
  run(100);
  ok &= save_png(window, dir, QStringLiteral("servers-list"));

  // Real delay beside the ping: measured, slow, no answer and still measuring.
  {
    // Row numbers with their marks: rows 0, 1 and 2 have a delay, row 4 finished without one, and
    // row 5 is still being measured.
    const std::pair<int, RealDelayMark> marks[] = {{0, {false, true, 184}},
                                                   {1, {false, true, 455}},
                                                   {4, {false, true, std::nullopt}},
                                                   {2, {false, true, 912}},
                                                   {5, {true, false, std::nullopt}}};
    NodeListModel& model = *page->node_model();
    model.prefetch(0, model.rowCount() - 1);
    // The key is asked of the model by row, not built here, so a mark lands on the node the model
    // has in that row.
    for (const auto& [i, mark] : marks)
      model.set_real_delay(model.index(i).data(NodeListModel::KeyRole).toString().toStdString(), mark);
  }
  run(100);
  ok &= save_png(window, dir, QStringLiteral("servers-real-delay"));

  // Last, so the earlier looks show no remembered subscription and no import toast.
  page->import_panel()->box()->setPlainText(QStringLiteral("https://sub.example.net/korvi?token=3f9a61c2"));
  run(300);
  ok &= save_png(window, dir, QStringLiteral("servers-subscription"));
  page->_import_servers();
  // Each round gives the import 10 ms of hand time and 5 ms of real time, for its timers and for
  // work off this thread. It stops when no subscription is running, or after 500 rounds, at least
  // 2.5 real seconds.
  for (int i = 0; i < 500 && app.subscriptions_running(); ++i) {
    run(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run(300);
  ok &= save_png(window, dir, QStringLiteral("servers-subscription-loaded"));

  // A long list scrolled far down, the pointer on one card's select button.
  {
    std::lock_guard lock(app.state()._state_lock);
    app.state().servers.clear();
    for (int i = 0; i < 10000; ++i) {
      json n = twelve_nodes()[static_cast<std::size_t>(i % 12)];
      n["ip"] = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
      // Every seventh node gets a ping between 30 and 429; node 5005 gets 30 + 205 = 235. The
      // others have none under their new addresses.
      if (i % 7 == 0) app.state()._pings[nodes::_server_key(n)] = 30 + i % 400;
      app.state().servers.push_back(n);
    }
  }
  // Chosen close to row 5006, which is scrolled to, and row 5004, which gets the pointer, so that
  // one view can hold all three.
  app.state().active_server_idx = 5003;
  app.nodes()._refresh_active_server_info();
  router._refresh_active_server_info();
  page->_render_server_list();
  NodeList* list = page->node_list();
  list->scroll_to_row(5006);
  // Lets the scroll settle before the card's rectangle is read, since the pointer position is
  // worked out from it.
  run(50);
  // The button's rectangle is relative to its card, so the card's top left corner is added to get
  // a point in the viewport.
  const QPoint at =
      list->card_rect(5004).topLeft() + NodeCardPainter::select_rect(list->card_rect(5004).width()).center();
  QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // Goes to the viewport, which is the widget that receives the mouse in a Qt scroll area.
  // sendEvent returns after the event is handled, so an event on the stack is enough.
  QCoreApplication::sendEvent(list->viewport(), &move);
  run(100);
  ok &= save_png(window, dir, QStringLiteral("servers-long-list"));
  delete window;
  return ok;
}

}  // namespace korvi::ui::testing
