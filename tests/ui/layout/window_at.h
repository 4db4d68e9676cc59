/*
 * Finds a screen by pixel ratio and opens a MainWindow on it at an exact size, so that layout
 * tests measure a known geometry. open_at writes servers.json, builds the port and then the window
 * on top of it, moves the window to the chosen screen and lets it settle. The other members work
 * on the window, port and timers it leaves behind, so a test calls open_at before any of them.
 */
#pragma once
// The real window over in-memory backends, two stored nodes, opened at a given size on the
// offscreen screen of a given pixel ratio.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "ui/harness/app_fixture.h"

namespace korvi::ui::testing {

// The second screen of the offscreen configuration has a pixel ratio of 2.
inline QScreen* screen_at_scale(int scale) {
  // The ratio is rounded, so a screen at 1.25 counts as scale 1; the first match wins, and no
  // match gives null.
  for (QScreen* screen : QGuiApplication::screens())
    if (qRound(screen->devicePixelRatio()) == scale) return screen;
  return nullptr;
}

class WindowAtTest : public AppBackedWindowTest {
 protected:
  // signed_in false: no token stored, so the account page shows its sign-in form.
  void open_at(int width, int height, int scale, bool signed_in = true, int nodes = 2) {
    app::json servers = app::json::array({{{"country", "Германия"},
                                           {"name", "Франкфурт"},
                                           {"ip", "10.0.0.1"},
                                           {"port", 443},
                                           {"proto", "vmess"},
                                           {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}},
                                          {{"country", "Нидерланды"},
                                           {"ip", "10.0.0.2"},
                                           {"port", 8443},
                                           {"proto", "vless"},
                                           {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}}});
    // Keeps the first `nodes` entries: 1 drops the second server, 0 leaves an empty list. The
    // value must stay within 0 to 2, since an iterator past the end is undefined.
    servers.erase(servers.begin() + nodes, servers.end());
    app::json settings = {{"servers", servers},
                          {"mode", "proxy"},
                          {"device_id", "48213907564120983317"},
                          {"web_base", "http://127.0.0.1:9"},
                          {"ipapi_base", "http://127.0.0.1:9"}};
    if (signed_in) {
      settings["auth_token"] = "tok";
      settings["auth_login"] = "demo";
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // port is constructed.
    std::ofstream(data() / "servers.json") << settings.dump(4);
    fakes.connector.answer("10.0.0.1", 443, 31.0);
    port = std::make_unique<ApplicationPort>(router.displays(), fakes.platform(data()),
                                             engine::ApplicationOptions{});
    port->app().latency().set_pauses({30, 30});
    window = new MainWindow(*port, router, test_seams(timers));
    QScreen* screen = screen_at_scale(scale);
    // A failed ASSERT returns from open_at only; the calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_NE(screen, nullptr) << "no screen at scale " << scale;
    window->show();
    // windowHandle() is null until the native window exists, which is why show() comes first.
    window->windowHandle()->setScreen(screen);
    window->move(screen->geometry().topLeft());
    window->resize(width, height);
    settle();
    // Qt raises a requested size to the window's minimum, so this stops a test that would
    // otherwise measure another size.
    ASSERT_EQ(window->size(), QSize(width, height));
    ASSERT_EQ(qRound(window->devicePixelRatioF()), scale);
  }
  void settle() {
    // Several short rounds, because a timer may post events whose handlers start further timers;
    // 50 units of timer time pass in all.
    for (int i = 0; i < 5; ++i) {
      timers->advance(10);
      QCoreApplication::processEvents();
    }
  }
  void show_page(const char* key) {
    window->_switch_page(key);
    settle();
  }
  engine::Application& app() { return port->app(); }
};

}  // namespace korvi::ui::testing
