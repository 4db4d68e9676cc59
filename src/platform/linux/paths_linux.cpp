/*
 * Locates the program's own folder, the home folder and the data folder, each with a fallback when
 * the first source fails. An environment variable that is set but empty counts as unset.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace korvi::platform {

namespace fs = std::filesystem;

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path user_app_data_dir() {
  // LOCALAPPDATA takes precedence over XDG_DATA_HOME here too.
  if (const char* v = std::getenv("LOCALAPPDATA"); v && *v) return v;
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  return home_dir() / ".local" / "share";
}

}  // namespace korvi::platform
