#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/cli_runner.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

class DataFiles : public test::CliFixture {};

TEST_F(DataFiles, NewDataDirectoryAndServersFileAreOwnerOnly) {
  fs::remove_all(data());
  test::CliResult r = run({"nodes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(data() / "servers.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace korvi
