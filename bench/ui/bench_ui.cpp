// The window's costs on the real Application over in-memory backends (nothing leaves the machine,
// no process of anyone else is touched):
//   - process start to the first painted frame (the splash) and to the main window's first
//     frame (after the splash hands over), measured once at start;
//   - building the window to the main window's first painted frame (splash included);
//   - one second of the idle window with the UI pump, the engine timers, the tick and the frame
//     clock running: CPU time against real time, and the resident memory afterwards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/environment.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/harness/offscreen.h"
#include "ui/shell/display_router.h"
#include "ui/style/theme.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace {

using namespace korvi;
using korvi::app::set_data_dir, korvi::app::set_resource_base;

// Seconds since this process started, from the kernel's own record (10 ms resolution).
double seconds_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  return uptime - static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Waits for the first paint of the main window (after the splash, which paints first).
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~FirstPaint() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
    if (!any_) any_ = std::chrono::steady_clock::now();
    if (o == window_ || window_->isAncestorOf(static_cast<QWidget*>(o))) painted_ = true;
    return false;
  }
  // Returns when the main window has painted; first_any() is when any window (the splash) did.
  void wait() {
    while (!painted_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  std::chrono::steady_clock::time_point first_any() const { return *any_; }

 private:
  QWidget* window_;
  bool painted_ = false;
  std::optional<std::chrono::steady_clock::time_point> any_;
};

// The program's window on the in-memory platform, with a data file of two nodes.
struct Program {
  test::TempDir dir;
  test::FakePlatform fakes;
  ui::DisplayRouter router;
  std::unique_ptr<ui::ApplicationPort> port;
  ui::MainWindow* window = nullptr;

  Program() {
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    set_data_dir(data);
    set_resource_base(KORVI_UI_RESOURCE_DIR);
    std::ofstream(data / "servers.json") << R"({"servers": [
      {"country": "Германия", "ip": "10.0.0.1", "port": 443, "proto": "vmess", "id": "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"},
      {"country": "Финляндия", "ip": "10.0.0.2", "port": 443, "proto": "vmess", "id": "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"}],
      "mode": "proxy", "web_base": "http://127.0.0.1:9", "ipapi_base": "http://127.0.0.1:9"})";
    fakes.connector.answer("10.0.0.1", 443, 31.0);
    fakes.connector.answer("10.0.0.2", 443, 57.0);
  }
  void open() {
    port = std::make_unique<ui::ApplicationPort>(router.displays(), fakes.platform(dir.path() / "data"),
                                                 engine::ApplicationOptions{});
    window = new ui::MainWindow(*port, router, ui::Seams::real());
  }
  void close() {
    delete window;
    window = nullptr;
    port.reset();
  }
};

double g_start_to_frame_ms = 0;
double g_start_to_window_ms = 0;

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_start_to_frame_ms);
  state.counters["first_frame_ms"] = g_start_to_frame_ms;
  state.counters["window_frame_ms"] = g_start_to_window_ms;
}

void BM_WindowBuildToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Program p;
    p.open();
    FirstPaint paint(p.window);
    paint.wait();
    state.PauseTiming();
    p.close();
    state.ResumeTiming();
  }
}

void BM_IdleWindowOneSecond(benchmark::State& state) {
  Program p;
  p.open();
  FirstPaint paint(p.window);
  paint.wait();
  // Past the fade-in and the first measurements.
  QEventLoop settle;
  QTimer::singleShot(1500, &settle, &QEventLoop::quit);
  settle.exec();
  for (auto _ : state) {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  state.counters["rss_mb"] = rss_mb();
  p.close();
}

}  // namespace

BENCHMARK(BM_ProcessStartToFirstFrame)->Iterations(1);
BENCHMARK(BM_WindowBuildToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_IdleWindowOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(10);

int main(int argc, char** argv) {
  ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  ui::apply_dark_theme(app);
  {
    Program first;
    first.open();  // paints only once events are processed
    FirstPaint paint(first.window);
    paint.wait();
    const double now = seconds_since_process_start() * 1000.0;
    g_start_to_window_ms = now;
    g_start_to_frame_ms =
        now - std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - paint.first_any())
                  .count();
    first.close();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
