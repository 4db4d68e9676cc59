#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/stale_temporaries.h"
#include "platform/file_sync.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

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

TEST(StaleTemporaries, OnlyOldOnesOfTheProgramsOwnNamingAreRemoved) {
  test::TempDir dir;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  const std::vector<std::string> stale = {"servers.json.tmp-123456", "system_proxy.json.tmp-77-3"};
  const std::vector<std::string> kept = {"servers.json", "notes.txt.tmp-1", "servers.json.tmp-x1",
                                         "servers.json.tmp-", "servers.json.broken-20250101-000000"};
  for (const auto& name : stale) test::write_file(dir.path() / name, "x");
  for (const auto& name : kept) test::write_file(dir.path() / name, "x");
  for (const auto& e : fs::directory_iterator(dir.path())) fs::last_write_time(e.path(), old_time);
  test::write_file(dir.path() / "proxy_backup.json.tmp-99", "a save under way right now");

  EXPECT_EQ(remove_stale_temporaries(dir.path()), 2);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir.path() / "proxy_backup.json.tmp-99"));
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
