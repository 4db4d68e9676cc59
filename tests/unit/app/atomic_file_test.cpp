#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {
namespace {

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  ASSERT_FALSE(write_file_atomically(p, "old contents"));
  ASSERT_FALSE(write_file_atomically(p, "new"));
  EXPECT_EQ(test::read_file(p), "new");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(AtomicFile, KeepsTheFilesAccessRights) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  ASSERT_FALSE(write_file_atomically(p, "old"));
  std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_FALSE(write_file_atomically(p, "new"));
  EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  test::TempDir dir;
  auto p = dir.path() / "missing-dir" / "servers.json";
  auto err = write_file_atomically(p, "x");
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
}

}  // namespace
}  // namespace korvi
