/*
 * Submits an import and a subscription refresh while the allowed file size is too small for the
 * longer list, and checks that both report the write error and leave the list, the subscriptions
 * and servers.json untouched.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "test_support/file_size_limit.h"

namespace korvi::test {

using Hosts = std::vector<std::string>;
using nodes::ImportOutcome, nodes::ImportResult;
namespace {

// What could not be written never joins the list, and the user is told why.
TEST_F(ListCommitsTest, ChangeThatCannotBeSavedLeavesListAndFileAsTheyWere) {
  const std::string before = read_file(servers_file());
  ImportResult read;
  read.nodes.push_back(trojan_node("d.example"));
  std::optional<ImportOutcome> imported;
  std::optional<engine::SubscriptionOutcome> refreshed;
  engine::SubscriptionFetch fetch;
  fetch.url = "https://sub.example/s?token=t";
  fetch.fetched = true;
  fetch.read.nodes.push_back(trojan_node("s1.example"));
  {
    // Leaves room for one byte more than the present file, so a list with another node cannot fit
    // and the write fails with EFBIG. Both outcomes are awaited inside this block, because the
    // limit must still hold when the saves run.
    FileSizeLimit limit(before.size() + 1);
    ASSERT_TRUE(limit.active());
    commits->submit(engine::import_change(std::move(read), [&](const ImportOutcome& o) { imported = o; }));
    commits->submit(engine::subscription_change(
        *store, fetch, "2027-01-05T00:00:00Z", [&](const engine::SubscriptionOutcome& o) { refreshed = o; }));
    ASSERT_TRUE(pump_until(ui, [&] { return imported && refreshed; }));
  }
  EXPECT_EQ(imported->added, 0);
  EXPECT_EQ(imported->save_error, std::strerror(EFBIG));
  EXPECT_TRUE(refreshed->failed());
  EXPECT_EQ(refreshed->import.added, 0);
  // The message names only the host, so the token in the URL is not shown.
  EXPECT_EQ(refreshed->toast.text, "Подписка sub.example не обновлена: не удалось сохранить servers.json: " +
                                       std::string(std::strerror(EFBIG)));
  EXPECT_EQ(hosts_of(state.servers), (Hosts{"a.example", "b.example", "c.example"}));
  EXPECT_TRUE(store->subscriptions().empty());
  EXPECT_EQ(read_file(servers_file()), before);
}

}  // namespace
}  // namespace korvi::test
