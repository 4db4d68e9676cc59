// Saving a large list: the heap a save takes on top of the list itself, which must stay about one
// write buffer whatever the number of nodes (a save that built the whole text first held 24 MB for
// 50,000 nodes). Its own program, since counting every allocation slows the others down.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/environment.h"
#include "heap_count.h"
#include "nodes/app_state.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_text.h"

namespace {

using namespace korvi;
using korvi::app::set_data_dir;
using korvi::nodes::AppState, korvi::nodes::NodeStore;
namespace fs = std::filesystem;

void BM_SaveServers(benchmark::State& state) {
  const fs::path dir = bench::scratch_dir();
  set_data_dir(dir);
  const fs::path file = dir / "servers.json";
  std::ofstream(file, std::ios::binary) << bench::servers_text(static_cast<int>(state.range(0)));
  platform::FakeDataProtection protection;
  AppState app;
  NodeStore store(app, protection, {file, dir / "no-seed.json"});
  store.load_servers();
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = bench::heap_live();
    bench::reset_heap_peak();
    if (!store.save_servers()) state.SkipWithError("save failed");
    extra = std::max(extra, bench::heap_peak() - before);
  }
  state.counters["save_heap_peak_bytes"] = static_cast<double>(extra);
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SaveServers)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
