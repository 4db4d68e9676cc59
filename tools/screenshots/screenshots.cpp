// Renders the window on a test engine to PNG files for review: every page that exists, and a
// toast. Usage: ui-screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "app/environment.h"
#include "screenshot_files.h"
#include "screenshots_pages.h"
#include "screenshots_servers.h"
#include "screenshots_sizes.h"
#include "service/ui_timers.h"
#include "ui/harness/fake_engine.h"
#include "ui/harness/offscreen.h"
#include "ui/home/home_shots.h"
#include "ui/shell/display_router.h"
#include "ui/shell/main_window.h"
#include "ui/shell/start_page.h"
#include "ui/style/theme.h"

namespace {

using korvi::ui::testing::FakeEngine;
using korvi::ui::testing::save_png;

void advance(korvi::service::ManualUiTimers& timers, int ms) {
  for (int done = 0; done < ms; done += 10) {
    timers.advance(10);
    QCoreApplication::processEvents();
  }
}

}  // namespace

int main(int argc, char** argv) {
  korvi::ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui-screenshots OUTPUT_DIR\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  korvi::app::set_resource_base(KORVI_UI_RESOURCE_DIR);
  korvi::ui::apply_dark_theme(app);

  FakeEngine engine;
  korvi::ui::DisplayRouter router;
  auto seams = korvi::ui::Seams::real();
  auto manual = std::make_unique<korvi::service::ManualUiTimers>();
  auto& timers = *manual;
  seams.timers = std::move(manual);
  seams.splash = false;
  auto* window = new korvi::ui::MainWindow(engine, router, std::move(seams));
  advance(timers, 400);

  bool ok = true;
  for (std::string_view key : korvi::ui::PAGE_ORDER) {
    window->_switch_page(std::string(key));
    advance(timers, 50);
    ok &= save_png(window, dir,
                   QStringLiteral("page-") + QString::fromUtf8(key.data(), static_cast<int>(key.size())));
  }
  window->_switch_page("home");
  window->toast(QStringLiteral("Узел добавлен: Демо VMess"), korvi::app::Tone::success, 2600);
  advance(timers, 200);
  ok &= save_png(window, dir, QStringLiteral("toast"));
  ok &= korvi::ui::testing::save_home_looks(
      *window, [&](int ms) { advance(timers, ms); },
      [&](const QString& name) { return save_png(window, dir, name); });
  delete window;
  ok &= korvi::ui::testing::shoot_pages(dir);
  ok &= korvi::ui::testing::shoot_servers(dir);
  ok &= korvi::ui::testing::shoot_sizes(dir);
  return ok ? 0 : 1;
}
