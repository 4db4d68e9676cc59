// The heap a large pasted text takes while it is imported, against the text's own size: read for
// the preview and the import command, and added to the node list and saved as the import button
// does. Its own program, since counting every allocation slows the others down.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/environment.h"
#include "heap_count.h"
#include "nodes/app_state.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_text.h"

namespace {

using namespace korvi;
using korvi::app::set_data_dir;
using korvi::nodes::AppState, korvi::nodes::ImportOutcome, korvi::nodes::ImportResult,
    korvi::nodes::NodeStore, korvi::nodes::ServerNode, korvi::nodes::_collect_import,
    korvi::nodes::base64_encode, korvi::nodes::base64_encode_url;
namespace fs = std::filesystem;

// Distinct, valid links of every kind, as bench/store/gen_paste.py writes them.
std::string paste_link(unsigned i) {
  char uid[40];
  std::snprintf(uid, sizeof uid, "0b6a5e3c-3d5e-4f60-8a9b-%012x", i);
  const std::string n = std::to_string(i);
  const std::string host = "node" + n + ".example.com";
  switch (i % 5) {
    case 0:
      return "vless://" + std::string(uid) + "@" + host +
             ":443?type=tcp&security=reality&pbk=Q7n2dX0fJcGQk5Xb9uYx0VYb2pQd6cTq3mKp1rEr1Ho"
             "&sid=6ba85179e30d4fc2&sni=www.example.org&fp=chrome&flow=xtls-rprx-vision#%D0%A3%D0%B7%D0%B5%"
             "D0%BB%20" +
             n;
    case 1:
      return "vmess://" + base64_encode(R"({"v": "2", "ps": "Узел )" + n + R"(", "add": ")" + host +
                                        R"(", "port": "8443", "id": ")" + uid +
                                        R"(", "aid": "0", "net": "ws", "type": "none", "host": ")" + host +
                                        R"(", "path": "/ws?ed=2048", "tls": "tls"})");
    case 2:
      return "trojan://" + std::string(uid) + "@" + host + ":443?security=tls&sni=" + host +
             "&type=grpc&serviceName=svc#Trojan%20" + n;
    case 3:
      return "ss://" + base64_encode_url("chacha20-ietf-poly1305:" + std::string(uid)) + "@" + host +
             ":8388#SS%20" + n;
    default:
      return "hysteria2://" + std::string(uid) + "@" + host + ":443?sni=" + host +
             "&obfs=salamander&obfs-password=pw" + n + "&insecure=0#Hy2%20" + n;
  }
}

std::string paste_text(std::size_t bytes) {
  std::string text;
  for (unsigned i = 0; text.size() < bytes; ++i) text += paste_link(i) + "\n";
  return text;
}

void report(benchmark::State& state, const std::string& text, std::size_t extra) {
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["heap_peak_bytes"] = static_cast<double>(text.size() + extra);
  // The bound is four times the text, the text itself included.
  state.counters["times_text"] = static_cast<double>(text.size() + extra) / static_cast<double>(text.size());
}

// What the preview and `korvi-cli import -` do: read the text, then make each node in turn.
void BM_ImportPaste_Read(benchmark::State& state) {
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    {
      const ImportResult read = _collect_import(text);
      for (const ServerNode& node : read.nodes) benchmark::DoNotOptimize(node.dump());
    }
    extra = std::max(extra, bench::heap_peak() - before);
  }
  report(state, text, extra);
}
BENCHMARK(BM_ImportPaste_Read)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the import button does: the nodes join the (empty) list, which is then saved. The list
// stays, so each pass starts from a fresh store.
void BM_ImportPaste_AddToList(benchmark::State& state) {
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  platform::FakeDataProtection protection;
  std::size_t extra = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(dir / "servers.json", ec);
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    {
      AppState app;
      NodeStore store(app, protection, {dir / "servers.json", dir / "no-seed.json"});
      store.load_servers();
      const ImportOutcome outcome = store.import_nodes(_collect_import(text));
      if (outcome.added == 0 || !outcome.save_error.empty()) state.SkipWithError("import failed");
    }
    extra = std::max(extra, bench::heap_peak() - before);
  }
  report(state, text, extra);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPaste_AddToList)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part of the import button's work left on the UI thread once the text was read on a worker:
// the nodes joining the list and the save.
void BM_ImportPaste_JoinOnly(benchmark::State& state) {
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  platform::FakeDataProtection protection;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(dir / "servers.json", ec);
    AppState app;
    NodeStore store(app, protection, {dir / "servers.json", dir / "no-seed.json"});
    store.load_servers();
    ImportResult read = _collect_import(text);
    state.counters["nodes"] = static_cast<double>(read.nodes.size());
    state.ResumeTiming();
    const ImportOutcome outcome = store.import_nodes(std::move(read));
    if (outcome.added == 0 || !outcome.save_error.empty()) state.SkipWithError("import failed");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPaste_JoinOnly)->Arg(10)->Arg(13)->Unit(benchmark::kMillisecond)->Iterations(3);

// The start-up load of a large data file: the heap at its peak against the file's size (the
// file's text, read whole, is part of the peak).
void BM_LoadServers_Memory(benchmark::State& state) {
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  const fs::path file = dir / "servers.json";
  const std::string text = bench::servers_text(static_cast<int>(state.range(0)));
  std::ofstream(file, std::ios::binary) << text;
  platform::FakeDataProtection protection;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    {
      AppState app;
      NodeStore store(app, protection, {file, dir / "no-seed.json"});
      store.load_servers();
      benchmark::DoNotOptimize(app.servers.size());
    }
    peak = std::max(peak, bench::heap_peak() - before);
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["heap_peak_bytes"] = static_cast<double>(peak);
  state.counters["times_file"] = static_cast<double>(peak) / static_cast<double>(text.size());
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoadServers_Memory)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
