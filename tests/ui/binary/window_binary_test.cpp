// The window's program itself, before any window: what it answers without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/child_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {
namespace {

// The defaults describe a child that never started: not exited, code -1. A child ended by a signal
// gives the same two values, so a test that checks exited can tell a crash from an ordinary
// non-zero code.
struct Outcome {
  bool exited = false;
  int code = -1;
  std::string out, err;
};

class WindowBinary : public ::testing::Test {
 protected:
  // Starts the program, waits for it to end and returns its exit state with all it printed. The
  // arguments are taken by value because posix_spawn wants writable char pointers; argv points
  // into these strings, so args must not change before the spawn.
  Outcome run(std::vector<std::string> args, const std::map<std::string, std::optional<std::string>>& env) {
    const auto out = dir.path() / "out", err = dir.path() / "err";
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    test::ChildEnv child_env(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These actions run in the child before the program starts. Standard input reads as empty, and
    // the two output files are truncated, so a second run in the same test does not see the first
    // one's text.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome r;
    // posix_spawn returns an error number, with 0 for success, and does not search PATH, so the
    // first argument must be a path to the program. On failure r keeps its defaults.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), child_env.envp()) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      r.exited = WIFEXITED(status);
      // WEXITSTATUS has a meaning only after a normal exit. An abort therefore leaves -1 here,
      // which no real exit code can equal.
      r.code = r.exited ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    // Read only after waitpid, when the child has finished writing.
    r.out = test::read_file(out);
    r.err = test::read_file(err);
    return r;
  }
  // No display of any kind, and Qt left to pick its usual platform.
  const std::map<std::string, std::optional<std::string>> headless = {
      {"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"QT_QPA_PLATFORM", {}}};
  test::TempDir dir;
};

TEST_F(WindowBinary, HelpAndVersionNeedNoDisplay) {
  Outcome help = run({KORVI_WINDOW_EXE, "--help"}, headless);
  EXPECT_TRUE(help.exited);
  EXPECT_EQ(help.code, 0) << help.err;
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with
  // this text"; anything else gives npos.
  EXPECT_EQ(help.out.rfind("Использование: vpn-korvi [--data-dir ПАПКА] [--resource-dir ПАПКА] "
                           "[--proxy-store gnome|kde|file]\n",
                           0),
            0u)
      << help.out;
  for (const char* option :
       {"  --data-dir", "  --resource-dir", "  --proxy-store", "$XDG_DATA_HOME/VPN_KORVI"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  Outcome version = run({KORVI_WINDOW_EXE, "--data-dir", dir.path().string(), "--version"}, headless);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "VPN KORVI 1.6\n");

  Outcome cli = run({KORVI_CLI_EXE, "--help"}, headless);
  EXPECT_EQ(cli.code, 0);
  EXPECT_EQ(cli.out.rfind("Использование: korvi-cli [--data-dir DIR] [--resource-dir DIR] "
                          "[--proxy-store gnome|kde|file] КОМАНДА",
                          0),
            0u)
      << cli.out;
}

// Without a display (none set, or one named that is not there) the window says so and ends with 1,
// not with Qt's abort, before it touches its data.
TEST_F(WindowBinary, NoDisplayIsSaidPlainly) {
  // Created empty before the runs, so that is_empty() below shows the program wrote nothing there.
  // On a directory that does not exist is_empty() would throw.
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  // The copy keeps WAYLAND_DISPLAY empty and replaces the other two, so Qt is told to use xcb with
  // a display that does not answer.
  auto named_but_absent = headless;
  named_but_absent["QT_QPA_PLATFORM"] = "xcb";
  named_but_absent["DISPLAY"] = ":64999";
  for (const auto& env : {headless, named_but_absent}) {
    SCOPED_TRACE(env.at("DISPLAY").value_or("no DISPLAY"));
    Outcome r = run({KORVI_WINDOW_EXE, "--data-dir", data.string()}, env);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "VPN KORVI: для окна нужен графический дисплей (DISPLAY или WAYLAND_DISPLAY), а он не задан или "
        "недоступен. Без окна работает korvi-cli.\n");
    EXPECT_TRUE(std::filesystem::is_empty(data));
  }
}

}  // namespace
}  // namespace korvi
