#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/environment.h"
#include "nodes/server_node.h"
#include "ui/pages/import_panel.h"
#include "ui/pages/node_list.h"
#include "ui/servers_model/import_preview.h"
#include "ui/servers_model/node_list_view.h"
#include "ui/style/theme.h"

namespace {

using namespace korvi;
using korvi::app::json, korvi::app::set_data_dir;
using korvi::nodes::ServerNode;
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
BENCHMARK(BM_PreviewRefresh)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One redraw of the list as a search pause makes it: the view, the cards, the layout and the
// first paint of what is on screen.
void BM_ListRebuild(benchmark::State& state) {
  const std::vector<ServerNode> servers = stored_nodes(static_cast<int>(state.range(0)));
  struct : NodeCardHost {
    void select_node(int) override {}
    void delete_node(int) override {}
    void open_card_menu(int, const QPoint&) override {}
  } host;
  QWidget window;
  window.resize(900, 700);
  auto* list = new NodeList(&window, host, [] {});
  list->setGeometry(0, 0, 900, 700);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    NodeListInput in;
    in.servers = &servers;
    list->rebuild(build_node_list(in));
    QCoreApplication::processEvents();
    list->viewport()->repaint();
  }
}
BENCHMARK(BM_ListRebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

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
