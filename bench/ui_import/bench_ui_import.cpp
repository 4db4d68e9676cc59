// The window over the real Application and a private data folder, with the servers page open:
// how long the UI thread stays away from its event loop while a huge paste or subscription answer
// joins the list, and what opening the page, a search and a scroll cost over the real engine.
// One case per process (--benchmark_filter), since a case changes the list and the memory peak
// is the process's.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/environment.h"
#include "app/json.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/fake_application_platform.h"
#include "test_support/temp_dir.h"
#include "ui/node_view/node_list.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/servers_page.h"
#include "ui/shell/display_router.h"
#include "ui/shell/seams.h"
#include "ui/shell/toast.h"
#include "ui/style/theme.h"
#include "ui/window/application_port.h"
#include "ui/window/main_window.h"

namespace {

using namespace korvi;
using namespace korvi::ui;
using app::json;

// A case still running after this is given up: the process says so and ends.
constexpr int CAP_S = 120;
// A gap between two ticks longer than this is a dropped frame.
constexpr double FRAME_MS = 16.0;
// Stalls are still watched this long after the end, so a first paint of the new list counts.
constexpr int TAIL_MS = 1000;

double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}
// The peak so far starts again from what is resident now.
void reset_rss_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

const char* const kSsCred = "Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNz";  // chacha20-ietf-poly1305:pass

// A pasted text of count distinct links of three kinds, about 87 bytes a link on average.
std::string paste_text(unsigned count) {
  std::string text;
  text.reserve(count * 90);
  char buf[256];
  for (unsigned i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0:
        std::snprintf(
            buf, sizeof buf,
            "vless://%08x-3d5e-4f60-8a9b-%012x@v%u.example.com:443?type=tcp&security=reality&pbk=Zl9k#V%u\n",
            i * 2654435761u, i, i, i);
        break;
      case 1:
        std::snprintf(buf, sizeof buf,
                      "trojan://pw%u@t%u.example.org:443?security=tls&type=tcp#Trojan%%20%u\n", i, i, i);
        break;
      default:
        std::snprintf(buf, sizeof buf, "ss://%s@s%u.example.net:8388#SS%%20%u\n", kSsCred, i, i);
    }
    text += buf;
  }
  return text;
}

// A subscription answer of count short links (about 60 bytes each).
std::string subscription_body(unsigned count) {
  std::string text;
  text.reserve(count * 62);
  char buf[160];
  for (unsigned i = 0; i < count; ++i) {
    if (i % 2)
      std::snprintf(buf, sizeof buf, "trojan://p%u@h%u.sub.example:443?security=tls#%u\n", i, i, i);
    else
      std::snprintf(buf, sizeof buf, "ss://%s@h%u.sub.example:8388\n", kSsCred, i);
    text += buf;
  }
  return text;
}

json stored_nodes(int count) {
  json servers = json::array();
  for (int i = 0; i < count; ++i) {
    servers.push_back({{"name", "Узел " + std::to_string(i)},
                       {"country", i % 3 ? "Германия" : "Нидерланды"},
                       {"ip", "10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
                                  std::to_string(i % 250)},
                       {"port", 443},
                       {"proto", "vless"},
                       {"id", "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"},
                       {"security", "reality"},
                       {"pbk", "pk"}});
  }
  return servers;
}

class TextClipboard final : public Clipboard {
 public:
  QString value;
  void set_text(const QString& text) override { value = text; }
  QString text() override { return value; }
};

// The window on the real Application over in-memory backends, its timers those of the event loop,
// opened on the given page over a data folder holding count nodes.
struct RealWindow {
  test::TempDir dir;
  test::FakePlatform fakes;
  DisplayRouter router;
  std::unique_ptr<ApplicationPort> port;
  MainWindow* window = nullptr;
  ServersPage* page = nullptr;
  TextClipboard* clipboard = nullptr;

  RealWindow(int count, const char* start_page, engine::ApplicationOptions options = {}) {
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(dir.path() / "res");
    std::ofstream(dir.path() / "res" / "xray") << "";
    app::set_resource_base(dir.path() / "res");
    app::set_data_dir(data);
    const json settings = {{"servers", stored_nodes(count)},
                           {"mode", "proxy"},
                           {"autonode", false},
                           {"web_base", "http://127.0.0.1:9"},
                           {"ipapi_base", "http://127.0.0.1:9"}};
    std::ofstream(data / "servers.json") << settings.dump(4);
    ::setenv("ZERODODO_START_PAGE", start_page, 1);
    port = std::make_unique<ApplicationPort>(router.displays(), fakes.platform(data), std::move(options));
    Seams seams = Seams::real();
    auto board = std::make_unique<TextClipboard>();
    clipboard = board.get();
    seams.clipboard = std::move(board);
    seams.splash = false;
    window = new MainWindow(*port, router, std::move(seams));
    window->resize(1160, 760);
    window->show();
    page = static_cast<ServersPage*>(window->page("servers"));
  }
  // The window and its engine are left to the process's end (one case a process): their teardown
  // is no part of any figure. Only the data folder goes.
  ~RealWindow() { (void)port.release(); }
  std::size_t stored() {
    engine::Application& a = port->app();
    std::lock_guard lock(a.state()._state_lock);
    return a.state().servers.size();
  }
  bool toast_up() const { return window->toast_frame()->isVisible(); }
  QString toast() const { return toast_up() ? window->toast_frame()->label()->text() : QString(); }
  bool title_shows(std::size_t count) const {
    return page->list_title()->text().endsWith(QStringLiteral(" из ") + QString::number(count));
  }
};

void run_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The UI thread's stalls, seen as the gaps between the ticks of a 1 ms timer: a tick comes only
// when the thread is back in its event loop, which is also when it paints and takes input. A busy
// loop doing one short piece per turn still ticks between them, so only work held in one go counts.
// What a watched case has reached, for the watchdog's word when the UI thread never comes back.
std::atomic<double> g_ended_ms{-1};
std::atomic<double> g_last_tick_ms{0};
std::atomic<double> g_longest_ms{0};

struct Stalls {
  double longest_ms = 0;
  double total_ms = 0;
  int over_frame = 0;
  bool capped = false;
};

template <class Start, class Done>
Stalls watch(Start start, Done done) {
  Stalls s;
  QEventLoop loop;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  qint64 last = 0;
  bool started = false;
  qint64 ended_at = -1;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double gap = (now - last) / 1e6;
    const qint64 last_start = last;
    last = now;
    s.longest_ms = std::max(s.longest_ms, gap);
    g_last_tick_ms = now / 1e6;
    g_longest_ms = s.longest_ms;
    if (gap > FRAME_MS) {
      ++s.over_frame;
      // The monotonic clock's reading lets a profile (perf -k mono) be cut to the stall.
      std::fprintf(stderr, "stall %.1f ms, from %.1f ms (monotonic %.3f s)\n", gap, last_start / 1e6,
                   (static_cast<double>(clock.msecsSinceReference()) + last_start / 1e6) / 1e3);
    }
    if (ended_at < 0 && started && done()) {
      s.total_ms = now / 1e6;
      ended_at = now;
      g_ended_ms = s.total_ms;
    }
    if (ended_at >= 0 && now - ended_at >= qint64(TAIL_MS) * 1000000) {
      loop.quit();
    } else if (ended_at < 0 && now > qint64(CAP_S) * 1000000000) {
      s.total_ms = now / 1e6;
      s.capped = true;
      loop.quit();
    }
  });
  g_ended_ms = -1;
  g_last_tick_ms = 0;
  g_longest_ms = 0;
  tick.start();
  clock.start();
  QTimer::singleShot(0, &loop, [&] {
    start();
    started = true;
  });
  loop.exec();
  return s;
}

// The whole process is given up when the UI thread does not come back within the cap at all.
std::atomic<bool> g_finished{false};

void watchdog() {
  g_finished = false;
  std::thread([] {
    for (int i = 0; i < CAP_S * 10 + 50 && !g_finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (g_finished) return;
    std::fprintf(
        stderr,
        "capped: the UI thread did not come back within %d s; the end (count and toast shown) at %.0f ms "
        "(-1: not reached), the last tick at %.0f ms, the longest stall before it %.0f ms; peak RSS %.1f "
        "MiB\n",
        CAP_S, g_ended_ms.load(), g_last_tick_ms.load(), g_longest_ms.load(), status_mib("VmHWM"));
    std::fflush(stderr);
    std::_Exit(3);
  }).detach();
}

void report(benchmark::State& state, const Stalls& s, const char* prefix = "") {
  const std::string p = prefix;
  state.counters[p + "longest_stall_ms"] = s.longest_ms;
  state.counters[p + "total_ms"] = s.total_ms;
  state.counters[p + "stalls_over_16ms"] = s.over_frame;
  if (s.capped) state.counters[p + "capped"] = 1;
}

// The window started and its first rounds (pings, the list drawn) settled.
void settle() {
  run_for(1500);
}

// The import pressed and watched until the list shows the new count and a new toast is up; the
// stalls, the node count and the RSS peak since the press go into the counters.
void press_import_and_watch(benchmark::State& state, RealWindow& w) {
  const std::size_t before = w.stored();
  const QString old_toast = w.toast();
  const double peak_before = status_mib("VmHWM");
  reset_rss_peak();
  watchdog();
  const Stalls s = watch([&] { w.page->import_panel()->import_button()->click(); },
                         [&] {
                           if (!w.toast_up() || w.toast() == old_toast) return false;
                           const std::size_t now = w.stored();
                           return now != before && w.title_shows(now);
                         });
  g_finished = true;
  state.SetIterationTime(s.total_ms / 1000);
  report(state, s);
  state.counters["nodes_after"] = static_cast<double>(w.stored());
  state.counters["rss_peak_mib"] = status_mib("VmHWM");
  state.counters["rss_peak_before_press_mib"] = peak_before;
}

// A 10 MB paste of 115,000 links: put into the box with the paste button, its preview read, then
// the import pressed. The figures run from the press until the list shows the new count and the
// outcome's toast is up; the paste's own stalls are reported beside them.
void BM_ImportPasteStall(benchmark::State& state) {
  const int stored = static_cast<int>(state.range(0));
  const std::string text = paste_text(115000);
  RealWindow w(stored, "servers");
  settle();
  for (auto _ : state) {
    w.clipboard->value = QString::fromStdString(text);
    const Stalls paste = watch([&] { w.page->import_panel()->paste_button()->click(); },
                               [&] { return !w.page->box_filling(); });
    run_for(600);  // the rest of the preview's pause and its read
    press_import_and_watch(state, w);
    report(state, paste, "paste_");
    state.SetLabel(std::to_string(text.size() / 1000) + " kB pasted; " + w.toast().toStdString());
  }
}
BENCHMARK(BM_ImportPasteStall)
    ->Arg(0)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A subscription answering 65,000 short links (just under the 4 MB an answer may have), handed in
// through the Application's subscription opener on the fetch worker; its address typed into the
// box and the import pressed.
void BM_SubscriptionStall(benchmark::State& state) {
  const int stored = static_cast<int>(state.range(0));
  auto body = std::make_shared<const std::string>(subscription_body(65000));
  engine::ApplicationOptions options;
  options.subscription_opener = [body](const http::Request&) {
    http::Response r;
    r.transport_ok = true;
    r.status = 200;
    r.body = *body;
    return r;
  };
  RealWindow w(stored, "servers", std::move(options));
  settle();
  for (auto _ : state) {
    w.page->import_panel()->box()->setPlainText(
        QStringLiteral("https://sub.example.net/list?token=3f9a61c2"));
    run_for(600);
    press_import_and_watch(state, w);
    state.SetLabel(std::to_string(body->size() / 1000) + " kB answer; " + w.toast().toStdString());
  }
}
BENCHMARK(BM_SubscriptionStall)
    ->Arg(0)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window started on the home page over count stored nodes, then the servers page opened: the
// switch, the events it posts and the window's repaint. Then one search refresh (a query that
// matches every node, applied at once rather than after the typing pause) and scrolling a screen,
// the median of 40.
void BM_PageOpenReal(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  watchdog();
  RealWindow w(count, "home");
  settle();
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    w.window->_switch_page("servers");
    QCoreApplication::processEvents();
    w.window->repaint();
    const double open_ms = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(open_ms / 1000);
    state.counters["open_ms"] = open_ms;
    state.counters["rss_after_open_mib"] = status_mib("VmRSS");
    run_for(300);

    w.page->search_entry()->blockSignals(true);
    w.page->search_entry()->setText(QStringLiteral("узел"));
    w.page->search_entry()->blockSignals(false);
    clock.restart();
    w.page->_render_server_list();
    QCoreApplication::processEvents();
    w.page->node_list()->viewport()->repaint();
    state.counters["search_ms"] = clock.nsecsElapsed() / 1e6;
    run_for(300);

    QScrollBar* bar = w.page->node_list()->verticalScrollBar();
    std::vector<double> frames;
    for (int i = 0; i < 40; ++i) {
      clock.restart();
      const int next = bar->value() + bar->pageStep();
      bar->setValue(next > bar->maximum() ? 0 : next);
      w.page->node_list()->viewport()->repaint();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      frames.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    state.counters["scroll_screen_ms"] = frames[frames.size() / 2];
    state.counters["rss_peak_mib"] = status_mib("VmHWM");
  }
  g_finished = true;
}
BENCHMARK(BM_PageOpenReal)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "1", 1);
  QApplication app(argc, argv);
  apply_dark_theme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  // The engine's workers and the window are left to the process's end: a case is over once its
  // figures are out.
  std::_Exit(0);
}
