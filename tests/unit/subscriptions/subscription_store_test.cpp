#include <gtest/gtest.h>

#include "test_support/files.h"
#include "unit/nodes_store/store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::AppState, nodes::ImportResult, nodes::NodeStore, nodes::NodeStorePaths, nodes::ServerNode,
    nodes::SubscriptionImport;
namespace {

constexpr const char* kSub1 = "https://sub.example.com/s?token=one";
constexpr const char* kSub2 = "https://other.example.net/s?token=two";

// Port and id are the same for all nodes, so the address alone decides whether two are duplicates.
// Without a source the key is left out, which marks a pasted node.
json node(const std::string& ip, const char* source = nullptr) {
  json n = {{"name", ip}, {"ip", ip}, {"port", 443}, {"proto", "trojan"}, {"id", "pw"}};
  if (source) n["source"] = source;
  return n;
}

std::vector<std::string> ips(const std::vector<ServerNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n["ip"].get<std::string>());
  return out;
}

class SubscriptionStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    // Must come first: it sets up the directories that the servers file is written into.
    StoreTest::SetUp();
    // Only this node carries a country and a flag, so a test can follow them through a
    // replacement.
    json located = node("10.0.0.2", kSub1);
    located["country"] = "Германия";
    located["flag"] = "🇩🇪";
    json settings = {{"servers", json::array({node("10.0.0.1"), located, node("10.0.0.3", kSub1),
                                              node("10.0.0.4", kSub1), node("10.0.0.5", kSub2)})},
                     {"subscriptions", json::array({{{"url", kSub1},
                                                     {"added", "2026-01-01T00:00:00Z"},
                                                     {"updated", "2026-01-01T00:00:00Z"},
                                                     {"count", 3}}})}};
    write_text(servers_file(), settings.dump(2));
    store = make_store();
    store->load_servers();
  }
  // As a member of the derived class it is destroyed before the state and protection that it works
  // on.
  std::unique_ptr<NodeStore> store;
};

TEST_F(SubscriptionStoreTest, RefreshReplacesInactiveNodesOfThatSourceOnly) {
  state.active_server_idx = 3;  // 10.0.0.4 of the first subscription
  ImportResult answer;
  // One node that was there before, one new, and the active one, none of them with a country or
  // flag.
  answer.nodes = {node("10.0.0.2"), node("10.0.0.9"), node("10.0.0.4")};
  const SubscriptionImport r = store->import_subscription(kSub1, answer, "2026-02-02T10:00:00Z");

  EXPECT_EQ(r.replaced, 2);  // .2 and .3; the active .4 stays
  // The old .2 is dropped before the merge, so it counts as added along with .9.
  EXPECT_EQ(r.import.added, 2);
  EXPECT_EQ(r.import.duplicates, 1);  // the active node came back
  // Remaining nodes keep their order and the added ones go to the end.
  EXPECT_EQ(ips(state.servers),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.4", "10.0.0.5", "10.0.0.2", "10.0.0.9"}));
  // .2 and .3 stood before the active node and are gone, so its index moves from 3 to 1. An
  // unchanged index would point at .2, a different server.
  EXPECT_EQ(state.active_server_idx.load(), 1);
  // The nodes name their subscription by the record's id, never by the address with its token.
  const std::string id = store->subscriptions().at(0).id;
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(state.servers[3]["source"], id);
  EXPECT_EQ(state.servers[4]["source"], id);
  EXPECT_EQ(state.servers[3]["country"], "Германия");  // the lookup is not done again
  EXPECT_EQ(state.servers[3]["flag"], "🇩🇪");
  EXPECT_FALSE(state.servers[0].contains("source"));
  // No record exists for this address, so there is no id to name it by and the source stays as it
  // was.
  EXPECT_EQ(state.servers[2]["source"], kSub2);

  // Saved, and read back by the next start.
  AppState later;
  // A fresh state makes sure the values come from the file; the same protection object is passed
  // so that the address can be recovered.
  NodeStore reread(later, protection, NodeStorePaths{servers_file(), seed_file()});
  reread.load_servers();
  EXPECT_EQ(ips(later.servers), ips(state.servers));
  auto records = reread.subscriptions();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].url, kSub1);
  EXPECT_EQ(records[0].id, id);
  EXPECT_EQ(read_file(servers_file()).find("token=one"), std::string::npos);
  EXPECT_EQ(records[0].added, "2026-01-01T00:00:00Z");
  EXPECT_EQ(records[0].updated, "2026-02-02T10:00:00Z");
  // Counts the nodes that now belong to the subscription: the two added and the active one that
  // stayed.
  EXPECT_EQ(records[0].count, 3);
}

TEST_F(SubscriptionStoreTest, NewAddressIsAddedOnceAndAnEmptyAnswerChangesNothing) {
  const std::string before = read_file(servers_file());
  ImportResult empty;
  // Broken entries but no usable node: dropping the old nodes for such an answer would leave the
  // user with nothing.
  empty.broken = 2;
  SubscriptionImport r = store->import_subscription(kSub2, empty, "2026-02-02T10:00:00Z");
  EXPECT_EQ(r.replaced, 0);
  EXPECT_EQ(r.import.found, 0);
  EXPECT_EQ(r.import.broken, 2);
  EXPECT_EQ(state.servers.size(), 5u);
  // The file is the same byte for byte, so no record was made for the address either.
  EXPECT_EQ(read_file(servers_file()), before);

  const char* kSub3 = "http://third.example.org/list";
  ImportResult answer;
  answer.nodes = {node("10.0.0.1"), node("10.0.0.7")};  // .1 was pasted before
  // Round 0 adds .7. Round 1 drops it as an old node of this source and adds it again, while .1 is
  // a duplicate both times.
  for (int round = 0; round < 2; ++round) {
    r = store->import_subscription(kSub3, answer, "2026-02-02T1" + std::to_string(round) + ":00:00Z");
    EXPECT_EQ(r.replaced, round);  // the second round replaces .7
    EXPECT_EQ(r.import.added, 1);
    EXPECT_EQ(r.import.duplicates, 1);
  }
  EXPECT_EQ(ips(state.servers), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                                          "10.0.0.5", "10.0.0.7"}));
  EXPECT_FALSE(state.servers[0].contains("source"));  // the pasted one is not taken over
  auto records = store->subscriptions();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].url, kSub3);
  // The first round's hour stays here, while the updated field below takes the second round's.
  EXPECT_EQ(records[1].added, "2026-02-02T10:00:00Z");
  EXPECT_EQ(records[1].updated, "2026-02-02T11:00:00Z");
  // Of the two nodes in the answer only .7 belongs to the subscription; the pasted .1 is not
  // counted.
  EXPECT_EQ(records[1].count, 1);
}

// An address that cannot be protected is not remembered, and its nodes then join as plain ones:
// an id that no record holds would keep them from ever being replaced.
TEST_F(SubscriptionStoreTest, UnprotectedNewAddressAddsPlainNodes) {
  const char* kSub3 = "https://third.example.org/list?token=three";
  ImportResult answer;
  answer.nodes = {node("10.0.0.7")};
  // Limited to the import call, so loading in SetUp and everything after it use working
  // protection.
  protection.fail_protect = true;
  const SubscriptionImport r = store->import_subscription(kSub3, answer, "2026-02-02T10:00:00Z");
  protection.fail_protect = false;

  EXPECT_EQ(r.import.added, 1);
  ASSERT_EQ(state.servers.size(), 6u);
  EXPECT_FALSE(state.servers[5].contains("source"));
  // Only the record loaded in SetUp is left.
  EXPECT_EQ(store->subscriptions().size(), 1u);
  // The log names the host alone, so the token in the address is not written there.
  EXPECT_NE(app_log().find("Адрес подписки third.example.org не запомнен"), std::string::npos) << app_log();
  EXPECT_EQ(read_file(servers_file()).find("token=three"), std::string::npos);
}

}  // namespace
}  // namespace korvi::test
