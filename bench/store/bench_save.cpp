// Saving a large list: the heap a save takes on top of the list itself, which must stay about one
// write buffer whatever the number of nodes (a save that built the whole text first held 24 MB for
// 50,000 nodes). Its own program, since counting every allocation slows the others down.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "app/app_state.h"
#include "app/environment.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"
#include "servers_text.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_allocation(std::size_t bytes) {
  const std::size_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_allocation(malloc_usable_size(p));
  return p;
}

// The replacement new above takes its memory from malloc; GCC does not see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace korvi;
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
    const std::size_t before = g_live.load(std::memory_order_relaxed);
    g_peak.store(before, std::memory_order_relaxed);
    if (!store.save_servers()) state.SkipWithError("save failed");
    extra = std::max(extra, g_peak.load(std::memory_order_relaxed) - before);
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
