#include "cores/core_launch.h"

#include <system_error>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/executable_name.h"
#include "platform/path_text.h"

namespace korvi::cores {

using app::CONFIG_FILE, app::SINGBOX_CONFIG_FILE, app::SINGBOX_LOG_FILE, app::XRAY_LOG_FILE, app::data_dir,
    app::data_file, app::get_resource_path, app::resource_dirs;

namespace {

// The core starts in another working directory, so a relative path (a relative resource or data
// directory) would point somewhere else once it runs.
std::filesystem::path full_path(const std::filesystem::path& p) {
  // An empty path comes back empty instead of depending on how absolute() treats it.
  if (p.empty()) return p;
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  // On failure the path is passed on as given; the error is not reported.
  return ec ? p : abs;
}

}  // namespace

std::string xray_executable_name() {
  return platform::executable_name(XRAY_BASE_NAME);
}
std::string singbox_executable_name() {
  return platform::executable_name(SINGBOX_BASE_NAME);
}

namespace {

// A file in the resource folder is the core the program ships, whatever its rights (a start then
// says what is wrong); on PATH, as for a shell, only a runnable file counts.
bool shipped(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}
bool runnable(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;
  using std::filesystem::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

std::filesystem::path first_in(const std::vector<std::filesystem::path>& dirs, const std::string& name,
                               bool (*counts)(const std::filesystem::path&)) {
  for (const auto& d : dirs) {
    auto p = d / name;
    if (counts(p)) return p;
  }
  return {};
}

CoreLookup look_for(const std::string& name, const std::string& stand_in) {
  CoreLookup l;
  l.resource_dirs = resource_dirs();
  l.executable = first_in(l.resource_dirs, name, shipped);
  if (l.found()) return l;
  const auto system_dirs = platform::program_search_dirs();
  l.searched_path = !system_dirs.empty();
  l.executable = first_in(system_dirs, name, runnable);
  if (l.found() || stand_in.empty()) return l;
  l.executable = first_in(system_dirs, stand_in, runnable);
  if (l.found()) l.proxy = ProxyCoreKind::v2ray;
  return l;
}

std::string folders_text(const std::vector<std::filesystem::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) {
    if (!out.empty()) out += ", ";
    out += path_text(full_path(d));
  }
  return out;
}

}  // namespace

CoreLookup find_proxy_core() {
  return look_for(xray_executable_name(), platform::executable_name(V2RAY_BASE_NAME));
}
CoreLookup find_tun_core() {
  return look_for(singbox_executable_name(), {});
}

std::string proxy_core_missing_text(const CoreLookup& lookup) {
  if (!lookup.searched_path) return ERR_XRAY_MISSING;
  return "Модуль " + xray_executable_name() + " не найден: искали " + xray_executable_name() + " в " +
         folders_text(lookup.resource_dirs) + ", " + xray_executable_name() + " и " +
         platform::executable_name(V2RAY_BASE_NAME) + " в PATH";
}

std::string tun_core_missing_text(const CoreLookup& lookup) {
  if (!lookup.searched_path) return ERR_SINGBOX_MISSING;
  return "Ядро sing-box не найдено: искали " + singbox_executable_name() + " в " +
         folders_text(lookup.resource_dirs) + " и в PATH";
}

std::filesystem::path find_xray_executable() {
  CoreLookup l = find_proxy_core();
  if (l.found() && l.proxy == ProxyCoreKind::xray) return l.executable;
  return get_resource_path(xray_executable_name());
}
std::filesystem::path find_singbox_executable() {
  CoreLookup l = find_tun_core();
  return l.found() ? l.executable : get_resource_path(singbox_executable_name());
}

CoreLaunch xray_launch(const std::filesystem::path& executable) {
  CoreLaunch l;
  l.kind = CoreKind::xray;
  l.executable = full_path(executable);
  l.config_file = full_path(data_file(CONFIG_FILE));
  l.log_file = full_path(data_file(XRAY_LOG_FILE));
  l.argv = {path_text(l.executable), "run", "-c", path_text(l.config_file)};
  // Taken from the absolute path: a bare "xray" would have an empty parent.
  l.working_dir = l.executable.parent_path();
  l.truncate_log = true;
  l.log_append = true;
  l.log_held_by_program = false;
  return l;
}

CoreLaunch v2ray_launch(const std::filesystem::path& executable, int major_version) {
  CoreLaunch l = xray_launch(executable);
  if (major_version >= 5) {
    l.argv = {path_text(l.executable), "run", "-c", path_text(l.config_file)};
  } else {
    l.argv = {path_text(l.executable), "-config", path_text(l.config_file)};
  }
  return l;
}

CoreLaunch singbox_launch(const std::filesystem::path& executable) {
  CoreLaunch l;
  l.kind = CoreKind::singbox;
  l.executable = full_path(executable);
  l.config_file = full_path(data_file(SINGBOX_CONFIG_FILE));
  l.log_file = full_path(data_file(SINGBOX_LOG_FILE));
  l.argv = {path_text(l.executable), "run", "-c", path_text(l.config_file)};
  // Unlike Xray, sing-box runs in the data directory, wherever its executable lies.
  l.working_dir = full_path(data_dir());
  l.truncate_log = true;
  l.log_append = false;
  l.log_held_by_program = true;
  return l;
}

}  // namespace korvi::cores
