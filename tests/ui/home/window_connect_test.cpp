// The window on the real engine and the real system: the power control connects through a local
// v2ray node (the xray shim runs v2ray as the core), the GNOME proxy store on a private keyfile
// points at the local port, a dead core shows the lost look and reconnects, and a second click
// puts the user's proxy back exactly.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <set>

#include "app/environment.h"
#include "engine/application.h"
#include "test_support/connect_client.h"
#include "test_support/gsettings_keyfile.h"
#include "test_support/private_network.h"
#include "ui/hero/hero_canvas.h"
#include "ui/pages/home_page.h"
#include "ui/shell/display_router.h"
#include "ui/shell/toast.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace korvi::ui {

using app::json, app::set_data_dir, app::set_resource_base;
namespace {

using namespace std::chrono_literals;

// Registered during static initialisation, so that it is in place before the test runner starts
// and its set-up runs ahead of the first test. GoogleTest takes ownership of the object, and the
// pointer exists only to make the call happen.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new korvi::test::PrivateNetworkEnvironment);

// Asks for an address that is not the test server's. The server's text comes back only because the
// node redirects what it carries to that server, so a matching body proves that the request went
// through the local proxy and the node. Any failure gives an empty string, which no expectation
// here accepts.
std::string get_through_local_proxy() {
  httplib::Client cli("127.0.0.1", 9);
  cli.set_proxy("127.0.0.1", 41089);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  auto res = cli.Get("/");
  return res ? res->body : std::string();
}

// The fixture owns one complete client: test server, node, private settings store, engine and
// window. The window and the port are built on objects declared before them, so TearDown takes
// them apart in the opposite order instead of leaving it to the members' destructors.
class WindowConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!std::filesystem::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    world = std::make_unique<test::ConnectClientWorld>();
    test::V2rayNodeOptions opt;
    opt.kind = test::NodeKind::vmess;
    opt.redirect = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(node.start(opt)) << node.error();
    // The user's proxy is written before the snapshot is taken, so the snapshot is the exact state
    // that a disconnect has to bring back.
    world->seed_user_proxy();
    keyfile_before = test::keyfile_entries(world->keyfile());
    json n = node.node();
    n["country"] = "Демо";
    world->write_servers({n});
    // The directories are set before the platform, the port and the window are built, so all of
    // these start in the test's own world.
    set_data_dir(world->data_dir());
    set_resource_base(KORVI_XRAY_SHIM_DIR);

    platform = std::make_unique<engine::RealPlatform>("gnome");
    port = std::make_unique<ApplicationPort>(router.displays(), platform->platform(),
                                             engine::ApplicationOptions{});
    Seams seams = Seams::real();
    seams.splash = false;
    window = new MainWindow(*port, router, std::move(seams));
    // A click is only sent to a window whose loops have started, so every test begins from this
    // point.
    ASSERT_TRUE(run_until([&] { return window->loops_started(); }, 5s));
    home = dynamic_cast<HomePage*>(window->page("home"));
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(window->active_page(), "home");
  }
  void TearDown() override {
    // The window goes first, and its closing needs a running event loop; the engine behind it is
    // released only after that. After a skipped set-up the window is null and both resets do
    // nothing.
    if (window) {
      window->_on_close();
      run_until([&] { return window.isNull(); }, 10s);
    }
    port.reset();
    platform.reset();
  }
  // Keeps the window's events running while it waits, since a plain sleep would stop the very
  // updates being waited for. The condition is tested once more after the limit, so a change in
  // the last round still counts.
  template <class Pred>
  bool run_until(Pred pred, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limit.count()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (pred()) return true;
      QTest::qWait(10);
    }
    return pred();
  }
  QString title() { return home->widgets().title_lbl->text(); }
  // The point lies near the canvas's left edge and away from its centre, so the tests rely on the
  // whole canvas taking the click.
  void click_power() { QTest::mouseClick(home->widgets().power_canvas, Qt::LeftButton, {}, QPoint(12, 280)); }

  test::HttpServer server{"korvi-through-the-node"};
  test::V2rayNode node;
  std::unique_ptr<test::ConnectClientWorld> world;
  std::vector<std::string> keyfile_before;
  DisplayRouter router;
  std::unique_ptr<engine::RealPlatform> platform;
  std::unique_ptr<ApplicationPort> port;
  // Becomes null by itself when the window is deleted, which is how TearDown knows that closing
  // has finished.
  QPointer<MainWindow> window;
  HomePage* home = nullptr;
};

TEST_F(WindowConnect, PowerControlConnectsSurvivesACoreDeathAndDisconnects) {
  click_power();
  ASSERT_TRUE(run_until([&] { return title() == QStringLiteral("ЗАЩИЩЕНО"); }, 40s)) << title().toStdString();
  EXPECT_EQ(home->widgets().pill_lbl->text(), QStringLiteral("Соединение защищено"));
  EXPECT_EQ(home->widgets().power_canvas->model().look().label, "ОТКЛЮЧИТЬ");
  // The mode comes back in the quoted form that gsettings prints. It is 'manual' for the user's
  // proxy as well, so the port is what tells the two apart: 41089 for the tunnel, 3128 for the
  // user.
  EXPECT_EQ(world->proxy_mode(), "'manual'");
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");

  // Exactly one core may run; a second one would survive the kill and hide the loss of the
  // connection.
  auto cores = world->core_processes();
  ASSERT_EQ(cores.size(), 1u);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(run_until([&] { return title() == QStringLiteral("СОЕДИНЕНИЕ ПОТЕРЯНО"); }, 15s))
      << title().toStdString();
  EXPECT_EQ(window->toast_frame()->label()->text(), QStringLiteral("Обрыв связи. Переподключение 1/3..."));
  EXPECT_EQ(home->widgets().pill_lbl->text(), QStringLiteral("ОБРЫВ"));
  EXPECT_EQ(world->http_port(), "3128");  // the user's proxy while the tunnel is down

  // Nobody clicks here: the window has to return to the protected state through its own
  // reconnection.
  ASSERT_TRUE(run_until([&] { return title() == QStringLiteral("ЗАЩИЩЕНО"); }, 40s)) << title().toStdString();
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");

  click_power();
  ASSERT_TRUE(run_until([&] { return title() == QStringLiteral("НЕ ЗАЩИЩЕНО"); }, 15s))
      << title().toStdString();
  EXPECT_EQ(home->widgets().pill_lbl->text(), QStringLiteral("ВЫКЛ"));
  EXPECT_EQ(home->widgets().power_canvas->model().look().label, "ВКЛЮЧИТЬ");
  EXPECT_EQ(world->proxy_mode(), "'manual'");
  EXPECT_EQ(world->http_port(), "3128");
  // Compares every entry of the store with the snapshot, so a leftover or changed key fails even
  // when the mode and port are right.
  EXPECT_EQ(test::keyfile_entries(world->keyfile()), keyfile_before);
  EXPECT_FALSE(std::filesystem::exists(world->data_dir() / "proxy_backup.json"));
  // Polled, because the title may change a little before the core's process has gone.
  EXPECT_TRUE(test::eventually([&] { return world->core_processes().empty(); }, 5s))
      << "a core was left running";
}

// With the node's server down the local core still answers "succeeded": the window must never
// call that protected, nor point the system proxy at it.
TEST_F(WindowConnect, WithTheNodeDownTheHomePageNeverShowsProtected) {
  node.stop();
  click_power();
  // Every title and port seen while waiting is collected, so a protected state that appears
  // briefly before the error is caught as well as a final one.
  std::set<QString> titles;
  std::set<std::string> ports;
  ASSERT_TRUE(run_until(
      [&] {
        titles.insert(title());
        ports.insert(world->http_port());
        return title() == QStringLiteral("ОШИБКА ПОДКЛЮЧЕНИЯ");
      },
      60s))
      << title().toStdString();
  EXPECT_EQ(titles.count(QStringLiteral("ЗАЩИЩЕНО")), 0u);
  EXPECT_EQ(ports.count("41089"), 0u);
  EXPECT_EQ(window->toast_frame()->label()->text(),
            QStringLiteral("Сервер не отвечает — выберите другой узел"));
  EXPECT_NE(home->widgets().pill_lbl->text(), QStringLiteral("Соединение защищено"));
  // After the failed attempt the user's proxy is still in the store, and the comparison below
  // covers the rest of its entries.
  EXPECT_EQ(world->http_port(), "3128");
  EXPECT_EQ(test::keyfile_entries(world->keyfile()), keyfile_before);
  EXPECT_TRUE(test::eventually([&] { return world->core_processes().empty(); }, 5s))
      << "a core was left running";
}

}  // namespace
}  // namespace korvi::ui
