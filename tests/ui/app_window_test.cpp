// The window on the real Application over in-memory backends: what the engine decides reaches
// the window, and what the window asks reaches the engine.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/environment.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/harness/app_fixture.h"
#include "ui/harness/window_fixture.h"
#include "ui/shell/toast.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"
#include "ui/window/application_port.h"

namespace korvi::ui::testing {

using app::json;
namespace {

using namespace std::chrono_literals;

using AppWindow = AppWindowTest;

TEST_F(AppWindow, AlwaysOnWhileSignedOutShowsTheAccountPageThenTheSignInToast) {
  write_settings({{"always_on", true}});
  ::setenv("ZERODODO_START_PAGE", "servers", 1);
  open();
  EXPECT_EQ(window->active_page(), "servers");
  // The window opens on the page named by the environment variable and leaves it only once the
  // event loop runs, which is why "servers" is checked first and "account" is waited for.
  ASSERT_TRUE(run_until([&] { return window->active_page() == "account"; }));
  ASSERT_TRUE(run_until([&] { return window->toast_frame()->isVisible(); }));
  EXPECT_EQ(window->toast_frame()->label()->text(),
            QStringLiteral("Войдите в аккаунт — без этого VPN не включае…"));
  EXPECT_EQ(text_color(window->toast_frame()->label()), col(P.progress_violet));
  // The always_on setting alone must not start a connection: with no auth_token in the settings,
  // the engine is neither connected nor on its way there.
  EXPECT_FALSE(app().connecting() || app().connected());
}

TEST_F(AppWindow, CtrlEnterConnectsAndCloseStoresTheSizeAndTearsDown) {
  // The stored token and login stand for an earlier sign-in, so the connect below needs no form.
  // The stored "1500x900" must come back as the window's opening size.
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}, {"window", "1500x900"}});
  open();
  EXPECT_EQ(window->size(), QSize(1500, 900));
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(run_until([&] { return app().connected(); }));

  window->resize(1300, 800);
  window->close();
  // A deferred delete is not carried out by ordinary event processing at every loop level, so each
  // poll delivers those events explicitly. The window pointer turns null once the object is
  // destroyed, and that ends the wait.
  ASSERT_TRUE(run_until([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }));
  EXPECT_TRUE(app().state()._app_closing.is_set());
  EXPECT_FALSE(app().connected());
  // The stored value must be the size after resize(), not the 1500x900 read at the start. A
  // missing key gives an empty string, which fails the comparison without throwing.
  EXPECT_EQ(json::parse(korvi::test::read_file(data() / "servers.json")).value("window", ""), "1300x800");
  port.reset();  // the close finished: the watchdog is disarmed
  EXPECT_EQ(fakes.exit_code, -1);
}

// A node named after its subscription's address: the connection display and the tray show its
// host, never the token.
TEST_F(AppWindow, ANameMadeFromAnAddressShowsOnlyItsHost) {
  write_settings({{"auth_token", "tok"},
                  {"auth_login", "demo"},
                  {"servers", json::array({{{"name", "https://sub.example.com/s/abc?token=s3cr3t"},
                                            {"ip", "10.0.0.1"},
                                            {"port", 443},
                                            {"proto", "vmess"},
                                            {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}}})}});
  open();
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(run_until([&] { return app().connected(); }));
  // The condition is never true, so this runs the event loop for the full 200 ms and lets later
  // updates reach the labels. The result is ignored on purpose.
  run_until([] { return false; }, 200ms);

  EXPECT_EQ(port->status().country, "sub.example.com");  // what the tray's tooltip shows
  EXPECT_EQ(window->findChild<QLabel*>("sub_lbl")->text(), "Узел: SUB.EXAMPLE.COM");
  // The host is 15 characters and the separator " · " is 3, so the first 18 characters cover both
  // and leave out whatever follows them in the line.
  EXPECT_EQ(window->side_status().line->text().left(18), "sub.example.com · ");
  EXPECT_EQ(window->findChild<QLabel*>("rp_country")->text(), "SUB.EXAMPLE.COM");
  // Checks every label in the right panel, named or not, so the token cannot slip through in one
  // that the expectations above do not list.
  for (QLabel* label : window->right_panel()->findChildren<QLabel*>())
    EXPECT_FALSE(label->text().contains("s3cr3t")) << label->objectName().toStdString();
}

}  // namespace
}  // namespace korvi::ui::testing
