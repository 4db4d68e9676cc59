#include "app/environment.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/constants.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

namespace korvi::app {

namespace fs = std::filesystem;

namespace {
// Guards the two paths below. It is not recursive, so code holding it must not call data_dir or
// get_resource_path.
std::mutex g_paths_mutex;
std::optional<fs::path> g_data_dir;
fs::path g_resource_base;
std::atomic<unsigned> g_data_dir_generation{0};
}  // namespace

fs::path execution_dir() {
  return platform::executable_dir();
}

void set_resource_base(const fs::path& dir) {
  std::lock_guard lock(g_paths_mutex);
  g_resource_base = dir;
}

fs::path get_resource_path(const std::string& relative_path) {
  fs::path base;
  {
    // Copied so that the disk lookups below run without the lock.
    std::lock_guard lock(g_paths_mutex);
    base = g_resource_base;
  }
  std::error_code ec;
  if (!base.empty()) {
    fs::path p = base / relative_path;
    if (fs::exists(p, ec)) return p;
  }
  fs::path p = execution_dir() / relative_path;
  if (fs::exists(p, ec)) return p;
  return base.empty() ? p : base / relative_path;
}

std::vector<fs::path> resource_dirs() {
  std::vector<fs::path> dirs;
  {
    std::lock_guard lock(g_paths_mutex);
    if (!g_resource_base.empty()) dirs.push_back(g_resource_base);
  }
  dirs.push_back(execution_dir());
  return dirs;
}

bool _is_writable(const fs::path& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return false;
  const fs::path probe = directory / ".zerododo_write_test";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "ok";
    // Closing here flushes the buffer, so a full disk shows in the stream state; the destructor
    // would hide it.
    out.close();
    if (!out) {
      fs::remove(probe, ec);
      return false;
    }
  }
  // A directory where files can be created but not deleted counts as unwritable.
  return fs::remove(probe, ec) && !ec;
}

fs::path resolve_data_dir() {
  return resolve_data_dir(execution_dir());
}

fs::path resolve_data_dir(const fs::path& preferred) {
  if (_is_writable(preferred)) return preferred;
  fs::path dir = platform::user_app_data_dir() / "VPN_KORVI";
  (void)platform::create_private_directory(dir);  // a failure shows at the first read or save
  return dir;
}

fs::path data_dir() {
  std::lock_guard lock(g_paths_mutex);
  if (!g_data_dir) g_data_dir = resolve_data_dir();
  return *g_data_dir;
}

void set_data_dir(const fs::path& dir) {
  std::lock_guard lock(g_paths_mutex);
  (void)platform::create_private_directory(dir);
  std::error_code ec;
  // An absolute path keeps its meaning if the working directory changes later.
  g_data_dir = fs::absolute(dir, ec);
  if (ec) g_data_dir = dir;
  // Raised after the path is stored and under the lock, so whoever sees the new number gets the
  // new path from data_dir().
  g_data_dir_generation.fetch_add(1);
}

unsigned data_dir_generation() {
  return g_data_dir_generation.load();
}

fs::path data_file(const std::string& name) {
  return data_dir() / name;
}

fs::path seed_servers_file() {
  fs::path seed = get_resource_path(DEFAULT_SERVERS_RESOURCE);
  std::error_code ec;
  if (fs::exists(seed, ec)) return seed;
  return get_resource_path(SERVERS_FILE);
}

}  // namespace korvi::app
