#include <gtest/gtest.h>

#include <string>

#include "app/json.h"
#include "test_support/private_mounts.h"

namespace korvi::test {

using app::json;
namespace {

class UnsavedImport : public UnwritableDataFixture {};

// An import that cannot be saved adds nothing, and its counts say so: a script reading them must
// not take the node for stored.
TEST_F(UnsavedImport, CountsSayNothingWasAddedWhenTheFolderCannotBeWritten) {
  CliResult r = run({"import", "--add", "trojan://p@first.com:443#first"});
  ASSERT_EQ(r.code, 0) << r.err;
  write("app.log", "[2027-01-01 00:00:00] start\n");
  const std::string before = read_file(data() / "servers.json");

  for (const DataFolder state : {DataFolder::read_only, DataFolder::full}) {
    SCOPED_TRACE(data_folder_name(state));
    r = run_unwritable(state, {"import", "--add", "trojan://p@second.com:443#second"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const json counts = json::parse(r.out);
    EXPECT_EQ(counts["found"], 1);
    EXPECT_EQ(counts["added"], 0);
    EXPECT_NE(r.err.find("Не удалось сохранить servers.json: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(after() / "servers.json"), before);
  }
}

}  // namespace
}  // namespace korvi::test
