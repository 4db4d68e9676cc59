// Linked into every test program: a private XDG_RUNTIME_DIR per test process, so the instance
// lock of a korvi-cli started by one test never meets another test's, a parallel run's or the
// user's own running program.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateRuntimeDir {
  std::filesystem::path dir;
  PrivateRuntimeDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvi-run-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const PrivateRuntimeDir g_runtime_dir;

}  // namespace
