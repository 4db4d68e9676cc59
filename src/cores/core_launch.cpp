/*
 * Finds the core executables through the resource lookup and fills in the description each core is
 * started from. Nothing is started or written here. Each path is made absolute first, and the
 * argument list and Xray's working directory are then derived from those results, so the order of
 * the assignments matters.
 */
#include "cores/core_launch.h"

#include <system_error>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/executable_name.h"
#include "platform/path_text.h"

namespace korvi {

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

std::filesystem::path find_xray_executable() {
  return get_resource_path(xray_executable_name());
}
std::filesystem::path find_singbox_executable() {
  return get_resource_path(singbox_executable_name());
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

}  // namespace korvi
