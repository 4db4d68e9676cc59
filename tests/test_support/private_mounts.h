#pragma once
// korvi-cli with a data folder it cannot write to, for one run: read-only, or on a small
// filesystem that is already full. The mounts live in a private mount namespace of that run
// alone (root and unshare needed) and vanish with it; nothing else on the machine sees them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/cli_runner.h"

namespace korvi::test {

enum class DataFolder { read_only, full };

inline const char* data_folder_name(DataFolder state) {
  return state == DataFolder::read_only ? "read-only" : "full";
}

class UnwritableDataFixture : public CliFixture {
 protected:
  static bool private_mounts_work() {
    static const bool ok =
        ::geteuid() == 0 && std::system("unshare -m --propagation private true >/dev/null 2>&1") == 0;
    return ok;
  }
  void SetUp() override {
    CliFixture::SetUp();
    if (!private_mounts_work()) GTEST_SKIP() << "needs root and unshare -m for a private mount namespace";
  }

  // What servers.json and app.log held when the run ended (copied out before the mounts go).
  std::filesystem::path after() const { return dir.path() / "after"; }

  // Runs korvi-cli --data-dir DATA args... with DATA in the given state. A full folder is a
  // 256 KB tmpfs holding a copy of DATA and filler up to its end; app.log should exist beforehand,
  // so that lines still fit into its last page.
  CliResult run_unwritable(DataFolder state, const std::vector<std::string>& args,
                           const std::string& input = "") const {
    namespace fs = std::filesystem;
    fs::remove_all(after());
    fs::create_directories(after());
    const fs::path stage = dir.path() / "stage";
    fs::create_directories(stage);
    std::ofstream(dir.path() / "in.txt", std::ios::binary) << input;
    const std::string d = shell_quoted(data().string());
    const std::string s = shell_quoted(stage.string());
    std::string setup;
    if (state == DataFolder::read_only) {
      setup = "mount --bind " + d + " " + d + " && mount -o remount,ro,bind " + d + " " + d;
    } else {
      setup = "mount -t tmpfs -o size=256k tmpfs " + s + " && cp -a " + d + "/. " + s +
              "/ && { dd if=/dev/zero of=" + s + "/filler bs=4k >/dev/null 2>&1; true; } && mount --bind " +
              s + " " + d;
    }
    std::string cli = env_prefix() + shell_quoted(KORVI_CLI_PATH) + " --data-dir " + d;
    for (const auto& a : args) cli += " " + shell_quoted(a);
    cli += " < " + shell_quoted((dir.path() / "in.txt").string()) + " > " +
           shell_quoted((dir.path() / "out.txt").string()) + " 2> " +
           shell_quoted((dir.path() / "err.txt").string()) + "; echo $? > " +
           shell_quoted((dir.path() / "rc.txt").string());
    const std::string a = shell_quoted(after().string());
    const std::string keep =
        "cp " + d + "/servers.json " + a + "/ 2>/dev/null; cp " + d + "/app.log " + a + "/ 2>/dev/null; true";
    const std::string script = setup + " && { " + cli + "; }; " + keep;
    CliResult r;
    std::filesystem::remove(dir.path() / "rc.txt");
    if (std::system(("unshare -m --propagation private sh -c " + shell_quoted(script)).c_str()) != 0)
      return r;
    if (!fs::exists(dir.path() / "rc.txt")) return r;
    r.code = std::stoi("0" + read_file(dir.path() / "rc.txt"));
    r.out = read_file(dir.path() / "out.txt");
    r.err = read_file(dir.path() / "err.txt");
    return r;
  }
};

}  // namespace korvi::test
