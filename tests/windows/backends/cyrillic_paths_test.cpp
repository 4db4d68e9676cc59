// A user whose folders have Cyrillic names: every path the program turns into text and back on
// the way to a core, a message or a sweep of its folder has to survive both ways.
#include <gtest/gtest.h>

#include <fstream>

#include "app/environment.h"
#include "app/stale_temporaries.h"
#include "cores/core_launch.h"
#include "platform/path_text.h"
#include "test_support/temp_dir.h"
#include "windows/backends/helper.h"

namespace korvi {

using app::remove_stale_temporaries, app::set_data_dir, app::set_resource_base;
using cores::CoreLaunch, cores::xray_launch;
namespace {

namespace fs = std::filesystem;

// Places the data and program folders under Cyrillic names inside a temporary folder and points
// the program's own path settings at them, so code under test finds them without being passed a
// path.
class CyrillicFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data());
    fs::create_directories(programs());
    set_data_dir(data());
    set_resource_base(programs());
  }
  // The resource base is state outside the fixture, so it is cleared here, before the destructor
  // of dir takes the folder away.
  void TearDown() override { set_resource_base({}); }
  // The Cyrillic part goes through text_path because a plain narrow string would be read in the
  // active code page on Windows; the ASCII part needs no such care.
  fs::path data() const { return dir.path() / text_path("Пользователь Тест") / "VPN_KORVI"; }
  fs::path programs() const { return dir.path() / text_path("Программы ВПН"); }

  test::TempDir dir;
};

TEST_F(CyrillicFolders, TheCoreIsStartedWithTheRealPathsOfItsFiles) {
  // The helper stands in for the core: it prints its folder and the arguments it was given.
  fs::copy_file(test::helper_exe(), programs() / "xray.exe");
  // fs::equivalent below has to find a real file, so the config must exist, whatever it holds.
  std::ofstream(data() / "xray_config.json") << "{}";
  const CoreLaunch launch = xray_launch();
  ASSERT_EQ(launch.argv.size(), 4u);
  // Compares the files themselves, not the spelling of their paths, so another form of the same
  // path still passes.
  EXPECT_TRUE(fs::equivalent(text_path(launch.argv[0]), programs() / "xray.exe")) << launch.argv[0];
  EXPECT_TRUE(fs::equivalent(text_path(launch.argv[3]), data() / "xray_config.json")) << launch.argv[3];

  auto out = platform::open_output_file(launch.log_file, true);
  ASSERT_TRUE(out);
  platform::SpawnRequest req;
  req.executable = launch.executable;
  // argv[0] is the program, which the request carries separately in executable; passing it again
  // would shift the arguments the child prints.
  req.args.assign(launch.argv.begin() + 1, launch.argv.end());
  req.working_dir = launch.working_dir;
  req.output = out;
  auto core = platform::default_process_spawner().spawn(req);
  ASSERT_TRUE(core.process) << core.error;
  ASSERT_TRUE(core.process->wait_for(30));
  EXPECT_EQ(core.process->exit_code(), 0);
  const std::string printed = test::read_bytes(data() / "xray.log");
  // The first printed line is the working folder and the rest, after its newline, is the arguments
  // one a line.
  const std::string cwd = printed.substr(0, printed.find('\n'));
  EXPECT_TRUE(fs::equivalent(text_path(cwd), programs())) << printed;
  EXPECT_EQ(printed.substr(cwd.size() + 1), "run\n-c\n" + launch.argv[3] + "\n");
}

TEST_F(CyrillicFolders, TheSweepOfLeftoverTemporariesReadsEveryName) {
  std::ofstream(data() / text_path("узлы.json.tmp-123")) << "{}";
  std::ofstream(data() / text_path("заметки пользователя.txt")) << "моё";
  std::ofstream(data() / "servers.json.tmp-77-1") << "{}";
  // An age limit of zero lets files made a moment ago count as stale. Two of the three carry
  // ".tmp-" in their names and go; the user's notes stay.
  EXPECT_EQ(remove_stale_temporaries(data(), std::chrono::seconds(0)), 2);
  EXPECT_TRUE(fs::exists(data() / text_path("заметки пользователя.txt")));
  EXPECT_FALSE(fs::exists(data() / text_path("узлы.json.tmp-123")));
}

TEST_F(CyrillicFolders, TheCommandLineToolNamesTheFolderItWasGiven) {
  const fs::path log = dir.path() / "cli.txt";
  platform::SpawnRequest req;
  req.executable = platform::executable_dir() / "korvi-cli.exe";
  req.args = {"--data-dir", path_text(data()), "ping"};
  req.output = platform::open_output_file(log, true);
  auto cli = platform::default_process_spawner().spawn(req);
  ASSERT_TRUE(cli.process) << cli.error;
  ASSERT_TRUE(cli.process->wait_for(60));
  // Nothing has put a servers.json in the data folder, so the tool must fail with code 1 and name
  // the full path in its message.
  EXPECT_EQ(cli.process->exit_code(), 1);
  EXPECT_NE(test::read_bytes(log).find("servers.json не найден: " + path_text(data() / "servers.json")),
            std::string::npos)
      << test::read_bytes(log);
}

}  // namespace
}  // namespace korvi
