// The two settings files of the system proxy guard as a crash may leave them: the file store
// (system_proxy.json) and the backup (proxy_backup.json). The input is the store's bytes, then a
// line "=====" and the backup's bytes (without that line both get the whole input).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "fuzz_support.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvi::fuzz::silence_log();
  // Every save flushes to disk: a folder in memory where the machine has one, the log kept out.
  if (fs::exists("/dev/shm")) {
    std::string tmpl = "/dev/shm/korvi-fuzz-proxy-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::create_directories(fs::path(tmpl) / "app.log");
    korvi::app::set_data_dir(tmpl);
    static const fs::path dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view mark = "\n=====\n";
  const auto cut = input.find(mark);
  const std::string_view store_bytes = cut == std::string_view::npos ? input : input.substr(0, cut);
  const std::string_view backup_bytes =
      cut == std::string_view::npos ? input : input.substr(cut + mark.size());

  const fs::path dir = korvi::app::data_dir();
  write_bytes(dir / korvi::sysproxy::SYSTEM_PROXY_FILE, store_bytes);
  write_bytes(dir / "proxy_backup.json", backup_bytes);

  std::string error;
  auto store = korvi::sysproxy::open_proxy_store("file", &error);
  if (!store) std::abort();
  korvi::sysproxy::ProxySettings proxy(*store);
  (void)proxy.http_proxy_url();

  // Whatever the files hold, a restore that reports no failure never leaves the program's own
  // proxy switched on.
  korvi::sysproxy::HealResult healed = proxy.heal_on_startup();
  if (healed.healed && !healed.error && proxy.is_ours()) std::abort();
  korvi::sysproxy::RestoreResult restored = proxy.restore();
  if (!restored.error && proxy.is_ours()) std::abort();

  // A session over what is left gives the user's values back exactly.
  const korvi::sysproxy::ProxyValues before = proxy.read();
  if (!proxy.is_ours(before) && !proxy.enable()) {
    std::error_code ec;
    const bool backed_up = fs::exists(proxy.backup_path(), ec);
    korvi::sysproxy::RestoreResult after = proxy.restore();
    if (backed_up && !after.error && (!after.from_backup || proxy.read() != before)) std::abort();
    if (!after.error && proxy.is_ours()) std::abort();
  }
  return 0;
}
