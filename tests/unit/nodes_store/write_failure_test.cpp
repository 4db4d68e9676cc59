#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "test_support/file_size_limit.h"

namespace korvi::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_besides_log(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("app.log", 0) != 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The damaged file is moved aside only with its replacement ready: a save that cannot be written
// leaves it in place, and the next save that can moves it.
TEST_F(StoreTest, SaveThatCannotBeWrittenLeavesTheDamagedFileInPlace) {
  const std::string damaged = "{\"servers\": [{\"name\": \"Мой узел\"}\n";
  write_text(servers_file(), damaged);
  auto store = make_store();
  {
    // The damaged file is smaller than the new text: only the new file runs past the limit.
    FileSizeLimit limit(damaged.size() + 1);
    ASSERT_TRUE(limit.active());
    store->load_servers();
  }
  EXPECT_EQ(store->load_save_error(), std::strerror(EFBIG));
  EXPECT_EQ(read_file(servers_file()), damaged);
  EXPECT_EQ(names_besides_log(data.path()), std::vector<std::string>{"servers.json"});

  ASSERT_TRUE(store->save_servers());
  const auto names = names_besides_log(data.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "servers.json");
  EXPECT_EQ(names[1].rfind("servers.json.broken-", 0), 0u) << names[1];
  EXPECT_EQ(read_file(data.path() / names[1]), damaged);
  EXPECT_NO_THROW(file_json());
}

}  // namespace
}  // namespace korvi::test
