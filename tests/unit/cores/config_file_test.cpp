/*
 * Checks how a configuration reaches the disk and how the runs of the two cores are described. The
 * write tests pass their path directly, while the launch test first sets the data folder and the
 * resource base, from which program paths, arguments, working folders and log files are derived.
 */
#include "cores/config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/constants.h"
#include "app/environment.h"
#include "cores/core_launch.h"
#include "platform/executable_name.h"
#include "platform/path_text.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::CONFIG_FILE, app::json, app::set_data_dir, app::set_resource_base;
using cores::CoreKind, cores::CoreLaunch, cores::config_text, cores::find_singbox_executable,
    cores::singbox_executable_name, cores::singbox_launch, cores::write_config_file,
    cores::xray_executable_name, cores::xray_launch;
namespace {

TEST(ConfigFile, TwoSpacesUtf8AsIsAndReplacedWhole) {
  test::TempDir dir;
  auto path = dir.path() / CONFIG_FILE;
  // The returned optional holds an error, so an empty one means success. This first text is over
  // 5000 bytes, far longer than the next, so any remainder of it would show in the comparison
  // below.
  ASSERT_FALSE(write_config_file(path, json{{"old", std::string(5000, 'x')}}));
  json tree = {{"log", {{"error", "C:\\Данные\\xray.log"}}}, {"list", json::array({1})}};
  ASSERT_FALSE(write_config_file(path, tree));
  EXPECT_EQ(
      test::read_file(path),
      "{\n  \"log\": {\n    \"error\": \"C:\\\\Данные\\\\xray.log\"\n  },\n  \"list\": [\n    1\n  ]\n}");
  EXPECT_EQ(json::parse(test::read_file(path)), tree);
  // Broken bytes from a node never stop the write.
  EXPECT_NE(config_text(json{{"name", std::string("a\xff")}}).find("a\xEF\xBF\xBD"), std::string::npos);
}

TEST(ConfigFile, FailureIsReported) {
  test::TempDir dir;
  // The parent folder does not exist and the write does not create it; the failure comes back as a
  // message, not as an exception.
  auto err = write_config_file(dir.path() / "no-such-dir" / CONFIG_FILE, json::object());
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
}

TEST(CoreLaunch, CommandLinesDirectoriesAndLogs) {
  test::TempDir data;
  test::TempDir resources;
  set_data_dir(data.path());
  set_resource_base(resources.path());
  const std::string xray = platform::executable_name("xray");
  EXPECT_EQ(xray_executable_name(), xray);
  EXPECT_EQ(singbox_executable_name(), platform::executable_name("sing-box"));
  { std::ofstream(resources.path() / xray) << "#!/bin/sh\n"; }

  // Nothing is started here: the launch only describes the run, so the stub's content does not
  // matter.
  CoreLaunch x = xray_launch();
  EXPECT_EQ(x.executable, resources.path() / xray);
  EXPECT_EQ(x.argv, (std::vector<std::string>{path_text(resources.path() / xray), "run", "-c",
                                              path_text(data.path() / "xray_config.json")}));
  // Xray runs in the resource folder beside its program, while sing-box below runs in the data
  // folder.
  EXPECT_EQ(x.working_dir, resources.path());
  EXPECT_EQ(x.log_file, data.path() / "xray.log");
  EXPECT_TRUE(x.truncate_log);
  EXPECT_FALSE(x.log_held_by_program);

  // No sing-box file was put in the resource folder, so the executable and the first argument are
  // left unchecked.
  CoreLaunch s = singbox_launch(find_singbox_executable());
  EXPECT_EQ(s.kind, CoreKind::singbox);
  EXPECT_EQ(s.argv.at(1), "run");
  EXPECT_EQ(s.argv.at(3), path_text(data.path() / "singbox_config.json"));
  EXPECT_EQ(s.working_dir, data.path());
  EXPECT_EQ(s.log_file, data.path() / "singbox.log");
  EXPECT_TRUE(s.log_held_by_program);
  // The folder is deleted when the test ends, so the base must not keep pointing at it.
  set_resource_base({});
}

}  // namespace
}  // namespace korvi
