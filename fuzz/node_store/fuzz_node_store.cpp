#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "nodes/app_state.h"
#include "nodes/node_store.h"
#include "platform/fake/data_protection_fake.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;

// A scratch folder in memory where the machine has one: every load may save with a flush.
fs::path scratch_dir() {
  std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string tmpl = base + "/korvi-fuzz-store-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  g_dir = scratch_dir();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator(g_dir, ec)) fs::remove(e.path(), ec);
  const fs::path file = g_dir / "servers.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  korvi::platform::FakeDataProtection protection;
  korvi::nodes::AppState first;
  korvi::nodes::NodeStore store(first, protection, {file, g_dir / "no-seed.json"});
  store.load_servers();
  if (first.servers.empty()) std::abort();  // the start never ends with no node
  // What the first start left on disk is read back the same by the next one.
  store.save_servers();
  korvi::nodes::AppState second;
  korvi::nodes::NodeStore again(second, protection, {file, g_dir / "no-seed.json"});
  again.load_servers();
  if (second.servers != first.servers || second.vpn_mode != first.vpn_mode ||
      second.device_id != first.device_id || second.auth_token != first.auth_token ||
      second.turbo_mode != first.turbo_mode || second.auto_node_mode != first.auto_node_mode) {
    std::abort();
  }
  return 0;
}
