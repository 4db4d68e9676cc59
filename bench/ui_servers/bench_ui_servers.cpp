#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/environment.h"
#include "nodes/server_node.h"
#include "ui/harness/fake_engine.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/servers_page.h"
#include "ui/servers_model/import_preview.h"
#include "ui/shell/display_router.h"
#include "ui/shell/seams.h"
#include "ui/style/theme.h"
#include "ui/window/main_window.h"

namespace {

using namespace korvi;
using korvi::app::json, korvi::app::set_data_dir;
using korvi::nodes::ServerNode, korvi::nodes::_server_key;
using namespace korvi::ui;

std::string uuid_for(unsigned i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-3d5e-4f60-8a9b-%012x", i * 2654435761u, i);
  return buf;
}

// Pasted subscription text: one VLESS REALITY or Trojan link a line, every tenth one broken.
std::string pasted_links(unsigned count) {
  std::string text;
  for (unsigned i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 9) {
      text += "vless://broken" + n + "\n";
    } else if (i % 2) {
      text += "trojan://pass" + n + "@tr" + n +
              ".example.org:8443?type=grpc&security=tls&serviceName=g#Trojan%20" + n + "\n";
    } else {
      text += "vless://" + uuid_for(i) + "@node" + n +
              ".example.com:443?type=tcp&security=reality&pbk=Zl9kS2V5&sid=ab12&sni=s.com#%D0%A3%D0%B7%D0%B5%"
              "D0%BB%20" +
              n + "\n";
    }
  }
  return text;
}

// The process's resident memory now, in MiB.
double rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::vector<ServerNode> stored_nodes(int count) {
  std::vector<ServerNode> nodes;
  for (int i = 0; i < count; ++i) {
    nodes.push_back(json{{"name", "Узел " + std::to_string(i)},
                         {"country", i % 3 ? "Германия" : "Нидерланды"},
                         {"ip", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                         {"port", 443},
                         {"proto", "vless"},
                         {"pbk", "k"}});
  }
  return nodes;
}

// One refresh: read the whole box as the import would, then rebuild the preview area.
void BM_PreviewRefresh(benchmark::State& state) {
  const std::string text = pasted_links(static_cast<unsigned>(state.range(0)));
  QWidget window;
  window.resize(900, 400);
  auto* panel = new ImportPanel(&window);
  panel->setGeometry(0, 0, 900, 400);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    panel->show_preview(build_import_preview(text));
    QCoreApplication::processEvents();
  }
  state.SetLabel(std::to_string(text.size() / 1024) + " KiB pasted");
}
BENCHMARK(BM_PreviewRefresh)->Arg(10)->Arg(1000)->Arg(10000)->Arg(115000)->Unit(benchmark::kMillisecond);

// A paste put into the import box: the text set and the box painted.
void BM_PasteIntoBox(benchmark::State& state) {
  const QString text = QString::fromStdString(pasted_links(static_cast<unsigned>(state.range(0))));
  QWidget window;
  window.resize(900, 400);
  auto* panel = new ImportPanel(&window);
  panel->setGeometry(0, 0, 900, 400);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    panel->box()->setPlainText(text);
    panel->box()->viewport()->repaint();
    QCoreApplication::processEvents();
  }
  state.SetLabel(std::to_string(text.size() / 1024) + " Ki chars");
}
// One slice of a long paste going into the box, near the end of 115,000 links (the slowest one).
void BM_BoxFillSlice(benchmark::State& state) {
  const QString text = QString::fromStdString(pasted_links(115000));
  QWidget window;
  window.resize(900, 400);
  auto* panel = new ImportPanel(&window);
  panel->setGeometry(0, 0, 900, 400);
  window.show();
  QPlainTextEdit* box = panel->box();
  box->setUndoRedoEnabled(false);
  box->setReadOnly(true);
  const qsizetype slice = ServersPage::BOX_FILL_SLICE_CHARS;
  box->setPlainText(text.left(text.size() - slice));
  QCoreApplication::processEvents();
  const QString last = text.right(slice);
  for (auto _ : state) {
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    end.insertText(last);
    box->viewport()->repaint();
    QCoreApplication::processEvents();
    state.PauseTiming();
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, static_cast<int>(slice));
    end.removeSelectedText();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoxFillSlice)->Unit(benchmark::kMillisecond);

// The box's text read back as the preview and the import read it.
void BM_BoxText(benchmark::State& state) {
  QPlainTextEdit box;
  box.setPlainText(QString::fromStdString(pasted_links(static_cast<unsigned>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(box.toPlainText().toStdString());
}
BENCHMARK(BM_BoxText)->Arg(115000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PasteIntoBox)->Arg(1000)->Arg(115000)->Unit(benchmark::kMillisecond);

// The window over an engine holding count nodes in memory, on the servers page. One per process
// (run each size on its own with --benchmark_filter): its memory is the figure.
struct ServersWindow {
  testing::FakeEngine engine;
  DisplayRouter router;
  service::ManualUiTimers* timers = nullptr;
  MainWindow* window = nullptr;
  ServersPage* page = nullptr;

  explicit ServersWindow(int count) {
    engine.nodes = stored_nodes(count);
    for (int i = 0; i < count; i += 3)
      engine.live[_server_key(engine.nodes[static_cast<std::size_t>(i)])].ping = 40 + i % 300;
    Seams seams = Seams::real();
    auto manual = std::make_unique<service::ManualUiTimers>();
    timers = manual.get();
    seams.timers = std::move(manual);
    seams.splash = false;
    window = new MainWindow(engine, router, std::move(seams));
    window->resize(1160, 760);
    window->show();
    run(400);
    page = static_cast<ServersPage*>(window->page("servers"));
  }
  ~ServersWindow() { delete window; }
  void run(int ms) {
    for (int done = 0; done < ms; done += 10) {
      timers->advance(10);
      QCoreApplication::processEvents();
    }
  }
  // The repaint, and what the event loop would delete after it.
  void paint() {
    page->node_list()->viewport()->repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

ServersWindow& servers_window(int count) {
  static ServersWindow* w = nullptr;
  static int made_for = -1;
  if (made_for != count) {
    delete w;
    w = new ServersWindow(count);
    made_for = count;
  }
  return *w;
}

// Opening the page: what its show hook does (the list redrawn) and the first paint of the list.
void BM_PageOpen(benchmark::State& state) {
  ServersWindow& w = servers_window(static_cast<int>(state.range(0)));
  w.window->_switch_page("servers");
  for (auto _ : state) {
    w.page->on_shown();
    w.paint();
  }
  state.counters["rss_mib"] = rss_mib();
}
BENCHMARK(BM_PageOpen)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// What the user sees: from the home page to the servers page, the whole window repainted.
void BM_PageSwitch(benchmark::State& state) {
  ServersWindow& w = servers_window(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    w.window->_switch_page("home");
    w.window->repaint();
    state.ResumeTiming();
    w.window->_switch_page("servers");
    w.window->repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["rss_mib"] = rss_mib();
}
BENCHMARK(BM_PageSwitch)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One search keystroke's refresh once its pause is over: a query matching a few hundred nodes,
// then one matching all of them (the worst case).
void BM_SearchRefresh(benchmark::State& state) {
  ServersWindow& w = servers_window(static_cast<int>(state.range(0)));
  w.window->_switch_page("servers");
  w.page->search_entry()->setText(state.range(1) ? QStringLiteral("10.0.1") : QStringLiteral("узел"));
  for (auto _ : state) {
    w.page->_render_server_list();
    w.paint();
  }
  w.page->search_entry()->clear();
  w.page->_render_server_list();
}
BENCHMARK(BM_SearchRefresh)->ArgsProduct({{100, 1000, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);

// Scrolling a screen per frame: the scroll and the repaint it causes.
void BM_ScrollScreen(benchmark::State& state) {
  ServersWindow& w = servers_window(static_cast<int>(state.range(0)));
  w.window->_switch_page("servers");
  w.page->_render_server_list();
  QScrollBar* bar = w.page->node_list()->verticalScrollBar();
  for (auto _ : state) {
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    w.paint();
  }
}
BENCHMARK(BM_ScrollScreen)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A latency round's label refresh with every shown node's figure changed.
void BM_PingLabels(benchmark::State& state) {
  ServersWindow& w = servers_window(static_cast<int>(state.range(0)));
  w.window->_switch_page("servers");
  w.page->_render_server_list();
  w.paint();
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 40 && i < static_cast<int>(w.engine.nodes.size()); ++i)
      w.engine.live[_server_key(w.engine.nodes[static_cast<std::size_t>(i)])].ping = round % 500;
    w.page->_refresh_ping_labels();
    w.paint();
  }
}
BENCHMARK(BM_PingLabels)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Off screen and at scale 1, with the window's theme and its style sheet, which every widget
  // is polished against.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "1", 1);
  std::filesystem::path logs = std::filesystem::temp_directory_path() / "korvi-bench-ui-servers";
  std::filesystem::create_directories(logs);
  set_data_dir(logs);  // broken links are logged
  QApplication app(argc, argv);
  apply_dark_theme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
