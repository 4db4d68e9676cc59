// The power control's cost on this machine:
//   BM_HeroPaint/look     one frame (model step + full paint of the 560x300 canvas) per look;
//   BM_WindowCpu/state    share of one core used by the whole window with its real clocks running
//                         (frame 33 ms, tick 1 s, pump 40 ms) on the home page at rest, connecting,
//                         with the farewell burst live, and with the home page hidden;
//   BM_WindowMemory       resident memory after 1 and after 10 minutes of frames (run faster than
//                         real time: every frame and tick of those minutes, painted).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>

#include "ui/harness/fake_engine.h"
#include "ui/harness/offscreen.h"
#include "ui/hero/hero_canvas.h"
#include "ui/hero/hero_painter.h"
#include "ui/pages/connection_source.h"
#include "ui/pages/home_page.h"
#include "ui/pages/status_presenter.h"
#include "ui/shell/display_router.h"
#include "ui/style/fonts.h"
#include "ui/window/main_window.h"

namespace {

using namespace korvi;
using korvi::app::json;
using korvi::nodes::AppState;
using namespace korvi::ui;

enum Look { kRest, kConnecting, kConnected, kBurst };

void set_look(hero::HeroModel& m, Look look) {
  m.set_phase(look == kRest         ? hero::Phase::rest
              : look == kConnecting ? hero::Phase::connecting
                                    : hero::Phase::connected);
  m.paint_colors(m.state_color());
}

void BM_HeroPaint(benchmark::State& st) {
  const Look look = static_cast<Look>(st.range(0));
  hero::HeroPainter painter(sans(11, Weight::bold));
  auto model = std::make_unique<hero::HeroModel>();
  set_look(*model, look);
  QImage target(hero::HERO_W, hero::HERO_H, QImage::Format_RGB32);
  std::uint64_t seed = 1;
  for (auto _ : st) {
    // The farewell burst (52 sparks, 28 hearts, a ripple) started again whenever its sparks are gone.
    if (look == kBurst && model->sparks().empty()) {
      st.PauseTiming();
      model = std::make_unique<hero::HeroModel>();
      set_look(*model, look);
      model->celebrate(hero::FAREWELL_BURST, seed++);
      st.ResumeTiming();
    }
    model->animate(true);
    QPainter p(&target);
    painter.paint(p, *model);
  }
}
BENCHMARK(BM_HeroPaint)
    ->Arg(kRest)
    ->Arg(kConnecting)
    ->Arg(kConnected)
    ->Arg(kBurst)
    ->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Window {
  testing::FakeEngine engine;
  DisplayRouter router;
  MainWindow* window = nullptr;
  HomePage* home = nullptr;
  testing::LocalSource* src = nullptr;

  Window() {
    auto seams = Seams::real();
    seams.splash = false;
    window = new MainWindow(engine, router, std::move(seams));
    run_for(600);  // fade-in over, clocks running
    home = dynamic_cast<HomePage*>(window->page("home"));
    src = &engine.source;
    std::lock_guard lock(src->state()._state_lock);
    src->state().servers = {
        json{{"ip", "127.0.0.1"}, {"port", 41801}, {"proto", "vmess"}, {"country", "Нидерланды"}}};
  }
  ~Window() { delete window; }
  // The event loop for that long, sleeping between events as the program does.
  static void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  hero::HeroModel& model() { return home->widgets().power_canvas->model(); }
};

void BM_WindowCpu(benchmark::State& st) {
  const int state_kind = static_cast<int>(st.range(0));  // 0 rest, 1 connecting, 2 farewell burst, 3 hidden
  Window w;
  if (!w.window->isVisible()) st.SkipWithError("the window is not shown");
  AppState& s = w.src->state();
  w.window->_switch_page(state_kind == 3 ? "servers" : "home");
  if (state_kind == 1) {
    s._connecting = true;
    w.home->status().show(engine::connection_event(engine::Connecting{}));
  }
  double cpu = 0, wall = 0;
  for (auto _ : st) {
    if (state_kind == 2)
      w.model().celebrate(hero::FAREWELL_BURST, static_cast<std::uint64_t>(wall * 1000) + 1);
    const double c0 = cpu_seconds();
    QElapsedTimer t;
    t.start();
    Window::run_for(1500);  // the sparks of one burst live 1.6 s
    wall += t.nsecsElapsed() / 1e9;
    cpu += cpu_seconds() - c0;
  }
  st.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_WindowCpu)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_WindowMemory(benchmark::State& st) {
  Window w;
  w.window->_switch_page("home");
  AppState& s = w.src->state();
  s.is_connected = true;
  w.home->status().show(engine::connection_event(engine::Connected{}));
  auto* canvas = w.home->widgets().power_canvas.data();
  auto frames = [&](int count) {
    for (int f = 0; f < count; ++f) {
      w.home->status()._animate();
      canvas->repaint();
      if (f % 30 == 0) w.home->status()._tick();
      if (f % 300 == 0) w.model().celebrate(hero::FAREWELL_BURST, static_cast<std::uint64_t>(f) + 7);
      if (f % 100 == 0) QCoreApplication::processEvents();
    }
  };
  if (!canvas->isVisible()) st.SkipWithError("the hero canvas is not shown");
  long after_1 = 0, after_10 = 0;
  for (auto _ : st) {
    frames(30 * 60);
    after_1 = rss_kib();
    frames(30 * 60 * 9);
    after_10 = rss_kib();
  }
  st.counters["rss_kib_after_1_min"] = static_cast<double>(after_1);
  st.counters["rss_kib_after_10_min"] = static_cast<double>(after_10);
  st.counters["growth_kib"] = static_cast<double>(after_10 - after_1);
}
BENCHMARK(BM_WindowMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  korvi::ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
