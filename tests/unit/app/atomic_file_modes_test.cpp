#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/atomic_file.h"
#include "platform/file_sync.h"
#include "test_support/file_size_limit.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

// POSIX file modes and symbolic links.
namespace korvi {

using app::write_file_atomically, app::write_pieces_atomically;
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

// A step that moves the link away (as a damaged file is kept aside) leaves its target untouched;
// the new file takes the link's name.
TEST(AtomicFile, StepThatMovesTheLinkAwayGetsAFileInItsPlace) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "real");
  auto target = dir.path() / "real" / "servers.json";
  test::write_file(target, "damaged");
  auto link = dir.path() / "servers.json";
  fs::create_symlink("real/servers.json", link);
  auto kept = dir.path() / "servers.json.broken";
  ASSERT_FALSE(write_pieces_atomically(
      link, [](const platform::TextSink& sink) { sink("new"); },
      [&]() -> std::optional<std::string> {
        fs::rename(link, kept);
        return std::nullopt;
      }));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(test::read_file(link), "new");
  EXPECT_EQ(test::read_file(kept), "damaged");
  EXPECT_EQ(test::read_file(target), "damaged");
}

// A write the system refuses part-way (here past the file size limit, which holds for root too)
// is reported, and the old file stays with no temporary beside it.
TEST(AtomicFile, RefusedWriteIsReportedAndKeepsTheOldFile) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  test::write_file(p, "old");
  const std::string big(256 * 1024, 'x');
  std::optional<std::string> err;
  bool before_replace_ran = false;
  {
    test::FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(limit.active());
    err = write_pieces_atomically(
        p,
        [&](const platform::TextSink& sink) {
          for (int i = 0; i < 4; ++i) sink(std::string_view(big).substr(i * 64 * 1024, 64 * 1024));
        },
        [&]() -> std::optional<std::string> {
          before_replace_ran = true;
          return std::nullopt;
        });
  }
  EXPECT_EQ(err, std::optional<std::string>(std::strerror(EFBIG)));
  EXPECT_FALSE(before_replace_ran);
  EXPECT_EQ(test::read_file(p), "old");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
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
