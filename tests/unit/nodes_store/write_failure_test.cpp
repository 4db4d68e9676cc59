#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "test_support/file_size_limit.h"

namespace korvi::test {

using app::json;
using nodes::ImportOutcome, nodes::ImportResult, nodes::NodeStore, nodes::ServerNode,
    nodes::SubscriptionImport;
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

// What could not be saved does not stay in the list either: a later save (a selection, a switch)
// would otherwise store nodes the user was told were not added.
TEST_F(StoreTest, ImportThatCannotBeSavedLeavesTheListAsTheFileHoldsIt) {
  std::unique_ptr<NodeStore> store;
  const json first = load(&store);
  ImportResult read;
  read.nodes.push_back(
      ServerNode(json{{"ip", "new.example"}, {"port", 443}, {"proto", "trojan"}, {"pass", "p"}}));
  state.active_server_idx = 0;
  {
    FileSizeLimit limit(read_file(servers_file()).size() + 1);
    ASSERT_TRUE(limit.active());
    const ImportOutcome plain = store->import_nodes(read);
    EXPECT_EQ(plain.added, 0);
    EXPECT_EQ(plain.save_error, std::strerror(EFBIG));
    const SubscriptionImport sub =
        store->import_subscription("https://sub.example/s?token=t", read, "2027-01-01T00:00:00Z");
    EXPECT_EQ(sub.import.added, 0);
    EXPECT_EQ(sub.import.save_error, std::strerror(EFBIG));
  }
  EXPECT_EQ(state.servers.size(), first["servers"].size());
  EXPECT_TRUE(store->subscriptions().empty());
  EXPECT_EQ(state.active_server_idx.load(), 0);
  ASSERT_TRUE(store->save_servers());
  EXPECT_EQ(file_json()["servers"], first["servers"]);
  EXPECT_FALSE(file_json().contains("subscriptions"));
}

}  // namespace
}  // namespace korvi::test
