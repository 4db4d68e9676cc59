#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "platform/file_sync.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

// POSIX file modes and symbolic links.
namespace korvi {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& p) {
  return fs::symlink_status(p).permissions() & fs::perms::all;
}

TEST(AtomicFile, FilesAreOwnerOnlyAndKeepTheOwnersRights) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  ASSERT_FALSE(write_file_atomically(p, "first"));
  EXPECT_EQ(mode_of(p), fs::perms::owner_read | fs::perms::owner_write);
  // A file an earlier version left readable by others is narrowed at its next save.
  fs::permissions(
      p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_FALSE(write_file_atomically(p, "second"));
  EXPECT_EQ(mode_of(p), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(p, fs::perms::owner_all);
  ASSERT_FALSE(write_file_atomically(p, "third"));
  EXPECT_EQ(mode_of(p), fs::perms::owner_all);

  // The temporary file is owner-only from its creation, also where a stale one stood open to all.
  auto tmp = dir.path() / "x.json.tmp-1";
  test::write_file(tmp, "old");
  fs::permissions(tmp, fs::perms::all);
  ASSERT_FALSE(platform::write_and_sync(tmp, "secret"));
  EXPECT_EQ(mode_of(tmp), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicFile, SymlinkedFileIsWrittenThroughItsTarget) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "real");
  auto target = dir.path() / "real" / "servers.json";
  test::write_file(target, "old");
  fs::create_symlink("real/servers.json", dir.path() / "hop");
  auto link = dir.path() / "servers.json";
  fs::create_symlink("hop", link);  // a chain: servers.json -> hop -> real/servers.json
  ASSERT_FALSE(write_file_atomically(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::read_file(link), "new");
}

TEST(PrivateDirectory, NewDataDirectoryIsOwnerOnlyAndAnExistingOneIsLeftAlone) {
  test::TempDir dir;
  auto data = dir.path() / "a" / "VPN_KORVI";
  ASSERT_FALSE(platform::create_private_directory(data));
  EXPECT_EQ(mode_of(data), fs::perms::owner_all);
  auto shared = dir.path() / "portable";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_FALSE(platform::create_private_directory(shared));
  EXPECT_EQ(mode_of(shared), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace
}  // namespace korvi
