// Start-up load of a large servers.json, a large sing-box import and the JSON reader under both:
// all must stay linear in the number of nodes (a per-value check that rescans its parent made 140,000 nodes
// take seconds).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/environment.h"
#include "app/json_read.h"
#include "nodes/app_state.h"
#include "nodes/bulk_import.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_text.h"

namespace {

using namespace korvi;
using korvi::app::json, korvi::app::parse_json, korvi::app::set_data_dir;
using korvi::nodes::AppState, korvi::nodes::NodeStore, korvi::nodes::_collect_import;
namespace fs = std::filesystem;

using bench::scratch_dir;
using bench::servers_text;

void BM_ParseJson(benchmark::State& state) {
  const std::string text = servers_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson)->Arg(10000)->Arg(140000)->Unit(benchmark::kMillisecond);

// The whole start-up load: read, check, build the list and the settings (nothing is saved).
void BM_LoadServers(benchmark::State& state) {
  const fs::path dir = scratch_dir();
  set_data_dir(dir);
  const fs::path file = dir / "servers.json";
  std::ofstream(file, std::ios::binary) << servers_text(static_cast<int>(state.range(0)));
  platform::FakeDataProtection protection;
  for (auto _ : state) {
    AppState app;
    NodeStore store(app, protection, {file, dir / "no-seed.json"});
    store.load_servers();
    benchmark::DoNotOptimize(app.servers.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoadServers)->Arg(10000)->Arg(50000)->Arg(140000)->Unit(benchmark::kMillisecond);

// A pasted sing-box configuration with that many outbounds, read by the same reader.
void BM_CollectImport_Singbox(benchmark::State& state) {
  json outbounds = json::array();
  for (int i = 0; i < state.range(0); ++i) {
    outbounds.push_back({{"type", "vless"},
                         {"tag", "n" + std::to_string(i)},
                         {"server", "h" + std::to_string(i) + ".example.com"},
                         {"server_port", 443},
                         {"uuid", "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"},
                         {"tls", {{"enabled", true}, {"server_name", "example.com"}}}});
  }
  const std::string text = json{{"outbounds", outbounds}}.dump();
  for (auto _ : state) benchmark::DoNotOptimize(_collect_import(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_CollectImport_Singbox)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
