// Every page at the window's minimum size and on a screen at scale 2, on the real Application
// over in-memory backends.
#include "screenshots_sizes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <fstream>
#include <thread>

#include "engine/application.h"
#include "engine/latency.h"
#include "screenshot_files.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/harness/window_fixture.h"
#include "ui/shell/start_page.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace korvi::ui::testing {

namespace {

// One run of the program: the start of its file names, the window size and the screen scale to
// find. The size is in device-independent pixels, so 1160 by 760 at scale 2 makes a picture of
// 2320 by 1520.
struct Look {
  const char* prefix;
  QSize size;
  int scale;
};

}  // namespace

bool shoot_sizes(const QDir& dir) {
  bool ok = true;
  test::TempDir tmp;
  const auto data = use_shot_folders(tmp.path());
  app::json settings = {{"servers", app::json::array({{{"country", "Германия"},
                                                       {"name", "Франкфурт"},
                                                       {"ip", "10.0.0.1"},
                                                       {"port", 443},
                                                       {"proto", "vmess"},
                                                       {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}},
                                                      {{"country", "Нидерланды"},
                                                       {"ip", "10.0.0.2"},
                                                       {"port", 8443},
                                                       {"proto", "vless"},
                                                       {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}}})},
                        {"mode", "proxy"},
                        {"device_id", "48213907564120983317"},
                        {"auth_token", "tok"},
                        {"auth_login", "demo"},
                        {"web_base", "http://127.0.0.1:9"},
                        {"ipapi_base", "http://127.0.0.1:9"}};
  // Written once, ahead of the loop; the application of each look is built on this same data
  // folder.
  std::ofstream(data / "servers.json") << settings.dump(4);

  const Look looks[] = {{"min-", {1000, 660}, 1}, {"x2-", {1160, 760}, 2}};
  for (const Look& look : looks) {
    // A program of its own for each look, as a user would start it.
    test::FakePlatform fakes;
    // Matches the address and port of the first server in the settings; the second is given no
    // answer here.
    fakes.connector.answer("10.0.0.1", 443, 31.0);
    DisplayRouter router;
    ApplicationPort port(router.displays(), fakes.platform(data), engine::ApplicationOptions{});
    port.app().latency().set_pauses({30, 30});
    engine::Application& app = port.app();
    // Filled in by test_seams while the window is being built. The lambda below captures it by
    // reference and must not run earlier.
    service::ManualUiTimers* timers = nullptr;
    auto* window = new MainWindow(port, router, test_seams(timers));
    // Hand time and real time advance together, 10 ms to at least 1 ms, so threads of the
    // application can keep up with the timers.
    auto run = [&](int ms) {
      for (int done = 0; done < ms; done += 10) {
        timers->advance(10);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    QScreen* screen = nullptr;
    // The ratio is rounded before it is compared, as it is a floating-point number. When several
    // screens match, the last one is taken.
    for (QScreen* s : QGuiApplication::screens())
      if (qRound(s->devicePixelRatio()) == look.scale) screen = s;
    // A picture taken on another screen would have the wrong scale under the right name, so the
    // whole run ends here with false. The window has no other owner and is deleted first.
    if (!screen) {
      std::fprintf(stderr, "ui-screenshots: no screen at scale %d\n", look.scale);
      delete window;
      return false;
    }
    // Shown first, because windowHandle() is null until the native window exists. The move then
    // uses the screen's own corner, since screens share one coordinate space and its origin may
    // not be at 0,0.
    window->show();
    window->windowHandle()->setScreen(screen);
    window->move(screen->geometry().topLeft());
    window->resize(look.size);
    run(400);
    for (std::string_view key : PAGE_ORDER) {
      window->_switch_page(std::string(key));
      run(50);
      ok &= save_png(window, dir,
                     QString::fromLatin1(look.prefix) + QString::fromUtf8(key.data(), int(key.size())));
    }
    app.toggle();
    // Waits for the connection for at most 1000 steps, which is 10 seconds of hand time and at
    // least one real second.
    for (int i = 0; i < 1000 && !app.connected(); ++i) run(10);
    window->_switch_page("home");
    run(3000);  // the sparks have faded; the hearts still fall
    ok &= save_png(window, dir, QString::fromLatin1(look.prefix) + QStringLiteral("home-connected"));
    // Must go before the round ends, when the port, the router and the fakes it was built on are
    // destroyed.
    delete window;
  }
  return ok;
}

}  // namespace korvi::ui::testing
