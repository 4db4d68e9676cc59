// Linked into every test program: a private XDG_RUNTIME_DIR per test process, so the instance
// lock of a korvi-cli started by one test never meets another test's, a parallel run's or the
// user's own running program.
#include <optional>

#include "platform/env_vars.h"
#include "platform/path_text.h"
#include "test_support/temp_dir.h"

namespace {

struct PrivateRuntimeDir {
  std::optional<korvi::test::TempDir> dir;
  PrivateRuntimeDir() {
    dir.emplace();
    if (std::filesystem::is_directory(dir->path())) {
      korvi::platform::set_env_var("XDG_RUNTIME_DIR", korvi::path_text(dir->path()));
    }
  }
};

const PrivateRuntimeDir g_runtime_dir;

}  // namespace
