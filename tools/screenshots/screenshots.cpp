// Renders the window on a test engine to PNG files for review: every page that exists, and a
// toast. Usage: ui-screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/environment.h"
#include "screenshot_files.h"
#include "screenshots_pages.h"
#include "screenshots_servers.h"
#include "screenshots_sizes.h"
#include "service/ui_timers.h"
#include "test_support/temp_dir.h"
#include "ui/harness/fake_engine.h"
#include "ui/harness/offscreen.h"
#include "ui/home/home_shots.h"
#include "ui/pages/log_view.h"
#include "ui/pages/profile_page.h"
#include "ui/shell/display_router.h"
#include "ui/shell/start_page.h"
#include "ui/shell/translations.h"
#include "ui/style/theme.h"
#include "ui/window/main_window.h"

namespace {

using korvi::ui::testing::FakeEngine;
using korvi::ui::testing::save_png;

// Moves the hand-driven timers in steps of 10 ms and gives the event loop a turn after each one,
// so what a timer posts is handled before the next step. A span that is not a multiple of 10 is
// rounded up: 25 takes three steps and moves 30 ms.
void advance(korvi::service::ManualUiTimers& timers, int ms) {
  for (int done = 0; done < ms; done += 10) {
    timers.advance(10);
    QCoreApplication::processEvents();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, because Qt picks its platform plugin while that object is
  // constructed.
  korvi::ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  // Checked after QApplication, which takes the options it knows itself out of argc and argv, so
  // argv[1] is the output folder. Exit code 2 means wrong usage, 1 a folder or picture that could
  // not be written.
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui-screenshots OUTPUT_DIR\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  korvi::app::set_resource_base(KORVI_UI_RESOURCE_DIR);
  korvi::ui::apply_dark_theme(app);
  korvi::ui::install_toolkit_translations(app);

  FakeEngine engine;
  korvi::ui::DisplayRouter router;
  auto seams = korvi::ui::Seams::real();
  auto manual = std::make_unique<korvi::service::ManualUiTimers>();
  // Taken before the pointer is moved into the seams. The move hands over ownership but leaves the
  // object where it is, so the reference goes on working.
  auto& timers = *manual;
  seams.timers = std::move(manual);
  seams.splash = false;
  auto* window = new korvi::ui::MainWindow(engine, router, std::move(seams));
  advance(timers, 400);

  bool ok = true;
  for (std::string_view key : korvi::ui::PAGE_ORDER) {
    window->_switch_page(std::string(key));
    advance(timers, 50);
    // The &= evaluates save_png whatever ok holds, so one failed picture does not stop the rest.
    // The key's size is passed along because a string_view need not end in a zero byte.
    ok &= save_png(window, dir,
                   QStringLiteral("page-") + QString::fromUtf8(key.data(), static_cast<int>(key.size())));
  }
  window->_switch_page("home");
  window->toast(QStringLiteral("Узел добавлен: Демо VMess"), korvi::app::Tone::success, 2600);
  advance(timers, 200);
  ok &= save_png(window, dir, QStringLiteral("toast"));
  // The home looks decide for themselves when time passes and when to save; the two callbacks tie
  // them to this window's timers and output folder.
  ok &= korvi::ui::testing::save_home_looks(
      *window, [&](int ms) { advance(timers, ms); },
      [&](const QString& name) { return save_png(window, dir, name); });

  // The log view over fixed logs that carry a token, a subscription address and a node id.
  korvi::test::TempDir logs;
  const std::string token = "c2VjcmV0LXRva2VuLTQ4MjE";
  const std::string sub = "https://sub.example.net/api/v1/client/subscribe?token=Zq81fKx0pLmN3vB7";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the log view opens it.
  std::ofstream(logs.path() / "app.log")
      << "[2027-01-04 21:40:02] Запуск VPN KORVI 3.4.0, папка данных /home/demo/.local/share/VPN_KORVI\n"
         "[2027-01-04 21:40:02] Вход выполнен, токен "
      << token
      << "\n"
         "[2027-01-04 21:40:03] Подписка "
      << sub
      << " обновлена: 12 узлов\n"
         "[2027-01-04 21:40:05] Подключение: Нидерланды (vless, 203.0.113.7:443)\n"
         "[2027-01-04 21:40:07] Туннель проверен: 203.0.113.7 (Нидерланды)\n"
         "[2027-01-04 21:52:41] Сервис недоступен (https://api.example.net/api/v1/auth/me): Could not "
         "resolve host\n";
  std::ofstream(logs.path() / "xray.log")
      << "Xray 1.8.4 (Xray, Penetrates Everything.) Custom (go1.21.1 linux/amd64)\n"
         "2027/01/04 21:40:05 [Info] infra/conf/serial: Reading config: xray_config.json\n"
         "2027/01/04 21:40:05 [Warning] core: Xray 1.8.4 started\n"
         "2027/01/04 21:40:06 127.0.0.1:51544 accepted tcp:ip-api.com:80 [http-in -> proxy]\n"
         "2027/01/04 21:40:09 [Info] proxy/vless/encoding: user 5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab ok\n"
         "2027/01/04 21:40:12 127.0.0.1:51560 accepted tcp:example.com:443 [socks-in -> proxy]\n";
  // The last member holds the very strings written into app.log above. Change them only through
  // the two constants, or the list and the log text stop matching.
  engine.logs = {logs.path(), logs.path() / "app.log", logs.path() / "xray.log", {token, sub}};
  window->_switch_page("profile");
  if (auto* profile = dynamic_cast<korvi::ui::ProfilePage*>(window->page("profile"))) {
    korvi::ui::LogView* view = profile->open_log_view();
    advance(timers, 100);
    ok &= save_png(view, dir, QStringLiteral("log-view"));
    view->close();
  }
  // Deleted by hand while the engine and the router it was built on still exist. The functions
  // that follow build windows of their own.
  delete window;
  ok &= korvi::ui::testing::shoot_pages(dir);
  ok &= korvi::ui::testing::shoot_servers(dir);
  ok &= korvi::ui::testing::shoot_sizes(dir);
  return ok ? 0 : 1;
}
