// The heap a large pasted text takes while it is imported, against the text's own size: read for
// the preview and the import command, and added to the node list and saved as the import button
// does. Its own program, since counting every allocation slows the others down.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/environment.h"
#include "heap_count.h"
#include "nodes/app_state.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/node_import.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_text.h"

namespace {

using namespace korvi;
using korvi::app::set_data_dir;
using korvi::nodes::AppState, korvi::nodes::ImportOutcome, korvi::nodes::ImportResult,
    korvi::nodes::NodeStore, korvi::nodes::ServerNode, korvi::nodes::StoreImage,
    korvi::nodes::_collect_import, korvi::nodes::base64_encode, korvi::nodes::base64_encode_url;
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

// A store over a fresh servers.json holding `stored` nodes.
struct ScratchStore {
  ScratchStore(const fs::path& dir, platform::FakeDataProtection& protection, int stored)
      : store(app, protection, {dir / "servers.json", dir / "no-seed.json"}) {
    std::error_code ec;
    fs::remove(dir / "servers.json", ec);
    if (stored > 0) std::ofstream(dir / "servers.json", std::ios::binary) << bench::servers_text(stored);
    store.load_servers();
  }
  AppState app;
  NodeStore store;
};

// What the import button does: the nodes join a copy of the (empty) list, which is saved and then
// becomes the list.
void BM_ImportPaste_AddToList(benchmark::State& state) {
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  platform::FakeDataProtection protection;
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    {
      ScratchStore scratch(dir, protection, 0);
      StoreImage image = scratch.store.image();
      const ImportOutcome outcome = merge_import(image.servers, _collect_import(text));
      if (outcome.added == 0 || scratch.store.write_image(image) || !scratch.store.adopt(image))
        state.SkipWithError("import failed");
    }
    extra = std::max(extra, bench::heap_peak() - before);
  }
  report(state, text, extra);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPaste_AddToList)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same through `korvi-cli import`: the nodes join the list itself, saved under the state lock.
void BM_ImportPaste_AddToListDirect(benchmark::State& state) {
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  platform::FakeDataProtection protection;
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    {
      ScratchStore scratch(dir, protection, 0);
      const ImportOutcome outcome = scratch.store.import_nodes(_collect_import(text));
      if (outcome.added == 0 || !outcome.save_error.empty()) state.SkipWithError("import failed");
    }
    extra = std::max(extra, bench::heap_peak() - before);
  }
  report(state, text, extra);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPaste_AddToListDirect)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import button's work after the text was read on a worker, at a list of range(1) nodes: the
// timed part is what is left on the UI thread (the copy taking over and the old list dropped);
// the counters give the time the copy holds the state lock (the UI thread may wait that long for
// a paint) and the worker's time for the dedupe and the save.
void BM_ImportPaste_UiShare(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const std::string text = paste_text(static_cast<std::size_t>(state.range(0)) << 20);
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  platform::FakeDataProtection protection;
  double copy_ms = 0, worker_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scratch = std::make_unique<ScratchStore>(dir, protection, static_cast<int>(state.range(1)));
    ImportResult read = _collect_import(text);
    state.counters["nodes"] = static_cast<double>(read.nodes.size());
    const auto t0 = clock::now();
    auto image = std::make_unique<StoreImage>(scratch->store.image());
    const auto t1 = clock::now();
    const ImportOutcome outcome = merge_import(image->servers, std::move(read));
    const bool written = outcome.added > 0 && !scratch->store.write_image(*image);
    const auto t2 = clock::now();
    copy_ms = std::max(copy_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    worker_ms = std::max(worker_ms, std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.ResumeTiming();
    if (!written || !scratch->store.adopt(*image)) state.SkipWithError("import failed");
    image.reset();
    state.PauseTiming();
    scratch.reset();
    state.ResumeTiming();
  }
  state.counters["copy_under_lock_ms"] = copy_ms;
  state.counters["worker_ms"] = worker_ms;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPaste_UiShare)
    ->Args({10, 0})
    ->Args({13, 50000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
