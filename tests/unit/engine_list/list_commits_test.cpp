#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_fixture.h"

namespace korvi::test {

using Hosts = std::vector<std::string>;
using nodes::ImportOutcome, nodes::ImportResult, nodes::StoreImage;
namespace {

// A copy taken before a save must not take over: the save's change would be lost. The change is
// made again on the newer list, and the older copy's file never replaces the newer one.
TEST_F(ListCommitsTest, ACopyTakesOverOnlyWhenNothingWasSavedSinceIt) {
  StoreImage early = store->image();
  early.servers.push_back(trojan_node("d.example"));
  store->_delete_server(1);  // saves
  EXPECT_EQ(store->write_image(early), std::nullopt);
  EXPECT_EQ(hosts_of(file_json()), (Hosts{"a.example", "c.example"}));
  EXPECT_FALSE(store->adopt(early));
  EXPECT_EQ(hosts_of(state.servers), (Hosts{"a.example", "c.example"}));

  // The active node moved (a failover, which saves nothing): the copy is refused as well.
  StoreImage moved = store->image();
  state.active_server_idx = 1;
  EXPECT_FALSE(store->adopt(moved));

  StoreImage late = store->image();
  late.servers.push_back(trojan_node("d.example"));
  ASSERT_EQ(store->write_image(late), std::nullopt);
  ASSERT_TRUE(store->adopt(late));
  EXPECT_EQ(hosts_of(state.servers), (Hosts{"a.example", "c.example", "d.example"}));
  EXPECT_EQ(hosts_of(file_json()), hosts_of(state.servers));
  EXPECT_EQ(state.active_server_idx.load(), 1);
}

// The user deletes a node while a large import is being written: both stay done, in the list and
// in the file, and the counts are those of the first reading.
TEST_F(ListCommitsTest, ImportMeetingADeleteKeepsBoth) {
  ImportResult read;
  read.nodes.push_back(trojan_node("d.example"));
  read.nodes.push_back(trojan_node("a.example"));  // already there
  read.nodes.push_back(trojan_node("e.example"));
  read.broken = 1;
  std::optional<ImportOutcome> outcome;
  auto held = std::make_shared<HeldChange>(
      engine::import_change(std::move(read), [&](const ImportOutcome& o) { outcome = o; }));
  commits->submit(held);
  EXPECT_TRUE(commits->busy());
  held->wait_entered();
  store->_delete_server(1);
  held->release();
  ASSERT_TRUE(pump_until(ui, [&] { return held->finished; }));

  EXPECT_EQ(held->rebases.load(), 1);
  EXPECT_FALSE(commits->busy());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->found, 3);
  EXPECT_EQ(outcome->added, 2);
  EXPECT_EQ(outcome->duplicates, 1);
  EXPECT_EQ(outcome->broken, 1);
  EXPECT_TRUE(outcome->save_error.empty());
  EXPECT_EQ(hosts_of(state.servers), (Hosts{"a.example", "c.example", "d.example", "e.example"}));
  EXPECT_EQ(hosts_of(file_json()), hosts_of(state.servers));
}

// Changes run one after another in the order they came: a subscription's answer submitted while an
// import is held waits for it, and so does an import that adds nothing.
TEST_F(ListCommitsTest, ChangesRunOneAfterAnotherInTheOrderTheyCame) {
  ImportResult first;
  first.nodes.push_back(trojan_node("d.example"));
  std::vector<std::string> order;
  auto held = std::make_shared<HeldChange>(
      engine::import_change(std::move(first), [&](const ImportOutcome&) { order.push_back("import"); }));
  commits->submit(held);
  engine::SubscriptionFetch fetch;
  fetch.url = "https://sub.example/s?token=t";
  fetch.fetched = true;
  fetch.read.nodes.push_back(trojan_node("s1.example"));
  fetch.read.nodes.push_back(trojan_node("s2.example"));
  commits->submit(engine::subscription_change(*store, fetch, "2027-01-05T00:00:00Z",
                                              [&](const engine::SubscriptionOutcome& o) {
                                                EXPECT_EQ(o.import.added, 2);
                                                order.push_back("subscription");
                                              }));
  ImportResult again;
  again.nodes.push_back(trojan_node("a.example"));
  commits->submit(engine::import_change(std::move(again), [&](const ImportOutcome& o) {
    EXPECT_EQ(o.added, 0);
    EXPECT_EQ(o.duplicates, 1);
    order.push_back("duplicate");
  }));
  held->wait_entered();
  held->release();
  ASSERT_TRUE(pump_until(ui, [&] { return order.size() == 3; }));

  EXPECT_EQ(order, (Hosts{"import", "subscription", "duplicate"}));
  EXPECT_EQ(held->rebases.load(), 0);
  EXPECT_EQ(hosts_of(state.servers),
            (Hosts{"a.example", "b.example", "c.example", "d.example", "s1.example", "s2.example"}));
  EXPECT_EQ(hosts_of(file_json()), hosts_of(state.servers));
  ASSERT_EQ(store->subscriptions().size(), 1u);
  EXPECT_EQ(store->subscriptions()[0].url, fetch.url);
}

}  // namespace
}  // namespace korvi::test
