// Linked into every test program: a private XDG_RUNTIME_DIR per test process, so the instance
// lock of a korvi-cli started by one test never meets another test's, a parallel run's or the
// user's own running program; and private per-user data folders (LOCALAPPDATA, XDG_DATA_HOME),
// so the data folder fallback and the key file of the token protection never land in the user's
// own. Children inherit all of them; a test that sets its own keeps it.
#include <filesystem>
#include <optional>

#include "platform/env_vars.h"
#include "platform/path_text.h"
#include "test_support/temp_dir.h"

namespace {

struct PrivateRuntimeDir {
  std::optional<korvi::test::TempDir> dir;
  PrivateRuntimeDir() {
    dir.emplace();
    if (!std::filesystem::is_directory(dir->path())) return;
    korvi::platform::set_env_var("XDG_RUNTIME_DIR", korvi::path_text(dir->path()));
    std::error_code ec;
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
      const auto folder = dir->path() / name;
      if (std::filesystem::create_directory(folder, ec))
        korvi::platform::set_env_var(name, korvi::path_text(folder));
    }
  }
};

const PrivateRuntimeDir g_runtime_dir;

}  // namespace
