/*
 * Checks how the program picks its folders: the data folder is the program's own when files can be
 * made there, else a per-user one, and resources are looked for in the unpack folder and then
 * beside the executable. Folders that cannot be used are imitated by putting a regular file in the
 * path. The resource base outlives a single call, so the resource test resets it at its end.
 */
#include "app/environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/path_text.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::_is_writable, app::execution_dir, app::get_resource_path, app::resolve_data_dir,
    app::seed_servers_file, app::set_resource_base;
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

TEST(Environment, WritableDirectoryIsCreatedAndProbeRemoved) {
  test::TempDir dir;
  fs::path target = dir.path() / "a" / "b";
  EXPECT_TRUE(_is_writable(target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));

  touch(dir.path() / "file");
  // A regular file as parent blocks creation even for root, whom permission bits would not stop.
  EXPECT_FALSE(_is_writable(dir.path() / "file" / "sub"));  // cannot be created
}

TEST(Environment, DataDirIsProgramDirWhenWritableElsePerUserFolder) {
  test::TempDir program;
  test::TempDir appdata;
  ScopedEnv env("LOCALAPPDATA", path_text(appdata.path()));

  EXPECT_EQ(resolve_data_dir(program.path()), program.path());
  // The fallback folder must not appear as a side effect when the program folder is good enough.
  EXPECT_FALSE(fs::exists(appdata.path() / "VPN_KORVI"));

  touch(program.path() / "blocker");
  fs::path got = resolve_data_dir(program.path() / "blocker" / "bin");
  EXPECT_EQ(got, appdata.path() / "VPN_KORVI");
  EXPECT_TRUE(fs::is_directory(got));
}

TEST(Environment, PerUserFolderWithoutLocalAppData) {
  test::TempDir program;
  test::TempDir xdg;
  ScopedEnv a("LOCALAPPDATA", "");
  // The per-user root: XDG_DATA_HOME on Linux, the profile folder on Windows.
  ScopedEnv b("XDG_DATA_HOME", path_text(xdg.path()));
  // Both roots point to one folder, so a single expectation serves either platform.
  ScopedEnv c("USERPROFILE", path_text(xdg.path()));
  touch(program.path() / "blocker");
  EXPECT_EQ(resolve_data_dir(program.path() / "blocker"), xdg.path() / "VPN_KORVI");
}

TEST(Environment, ResourceLookupPrefersUnpackDirThenProgramDir) {
  test::TempDir unpack;
  set_resource_base(unpack.path());
  // Nowhere: the path under the first candidate.
  EXPECT_EQ(get_resource_path("nothing-here.bin"), unpack.path() / "nothing-here.bin");
  // With neither seed file there, the answer is still the servers.json path; once both exist,
  // default_servers.json wins.
  EXPECT_EQ(seed_servers_file(), unpack.path() / "servers.json");

  touch(unpack.path() / "servers.json");
  EXPECT_EQ(seed_servers_file(), unpack.path() / "servers.json");
  touch(unpack.path() / "default_servers.json");
  EXPECT_EQ(seed_servers_file(), unpack.path() / "default_servers.json");

  // A file beside the executable is found when the first candidate lacks it.
  fs::path beside = execution_dir() / "korvi-env-test-resource.txt";
  touch(beside);
  EXPECT_EQ(get_resource_path("korvi-env-test-resource.txt"), beside);
  // The file lies in the real executable folder, outside the temporary ones, so it has to be
  // removed by hand.
  fs::remove(beside);

  // With the base cleared, the executable's folder becomes the first candidate.
  set_resource_base({});
  EXPECT_EQ(get_resource_path("nothing-here.bin"), execution_dir() / "nothing-here.bin");
}

}  // namespace
}  // namespace korvi
