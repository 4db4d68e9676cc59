/*
 * Checks how choosing and deleting a node change the active index, the saved file and the sequence
 * of display calls. Each test starts from the same three-node file, calls the store directly and
 * compares state, file and recorded calls. Deletions that differ only in their numbers run as a
 * parameterized table, while the remaining refusals have tests of their own.
 */
#include <gtest/gtest.h>

#include "store_fixture.h"
#include "test_support/recording_node_display.h"

namespace korvi::test {

using app::json;
using nodes::NodeStore;
namespace {

using Calls = std::vector<std::string>;

class SelectDeleteTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // One node has a name and country, one a name only and one neither, so the fallback texts for
    // both missing values get exercised.
    write_text(servers_file(),
               R"({"servers": [{"name": "A", "country": "Германия"}, {"name": "B"}, {"ip": "3.3.3.3"}],
      "device_id": "x"})");
    load(&store);
    store->set_display(&display, &display);
    // The callback writes into the same list as the display, so comparing that list also fixes
    // when it fires relative to the redraw.
    store->set_active_changed([this] { display.calls.push_back("latency"); });
  }
  std::vector<std::string> file_names() {
    std::vector<std::string> out;
    json file = file_json();
    for (auto& n : file["servers"]) out.push_back(n.value("name", "-"));
    return out;
  }
  std::unique_ptr<NodeStore> store;
  RecordingNodeDisplay display;
};

TEST_F(SelectDeleteTest, SelectMakesNodeActiveAndTurnsAutomaticChoiceOff) {
  store->_select_server(2);
  EXPECT_EQ(state.active_server_idx, 2);
  EXPECT_FALSE(state.auto_node_mode);
  EXPECT_EQ(file_json()["autonode"], false);
  // The list is redrawn where it is on screen: the window knows whether it is.
  EXPECT_EQ(display.calls, (Calls{"refresh", "render visible", "latency"}));
  EXPECT_EQ(state.server_country, "Неизвестно");  // the store decides it before the redraw

  display.calls.clear();
  store->_select_server(0);
  EXPECT_EQ(display.calls, (Calls{"refresh", "render visible", "latency"}));
  EXPECT_EQ(state.server_country, "Германия");
}

TEST_F(SelectDeleteTest, SelectIgnoredWhileBusyOrOutOfRange) {
  state._connecting = true;
  store->_select_server(1);
  // The two busy flags are raised one at a time, so each is shown to block a selection on its own.
  state._connecting = false;
  state.is_connected = true;
  store->_select_server(1);
  state.is_connected = false;
  store->_select_server(3);
  store->_select_server(-1);
  EXPECT_EQ(state.active_server_idx, 0);
  EXPECT_TRUE(state.auto_node_mode);
  EXPECT_TRUE(display.calls.empty());
}

struct DeleteCase {
  const char* name;
  int active;
  int index;
  bool connected;
  std::vector<std::string> left;  // names in the file afterwards
  int active_after;
  std::string toast;
};

class DeleteCases : public SelectDeleteTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCases, Delete) {
  const DeleteCase& c = GetParam();
  state.active_server_idx = c.active;
  state.is_connected = c.connected;
  store->_delete_server(c.index);
  EXPECT_EQ(file_names(), c.left);
  EXPECT_EQ(state.active_server_idx, c.active_after);
  ASSERT_FALSE(display.calls.empty());
  EXPECT_EQ(display.calls.back(), c.toast);
}

// The index follows the node, not the position: deleting 0 while 1 is active gives 0. Deleting
// active 1 of three keeps 1, which is now the former third node. Deleting active 2 leaves no index
// 2, so the choice falls back to 0.
INSTANTIATE_TEST_SUITE_P(
    Store, DeleteCases,
    ::testing::Values(
        DeleteCase{
            "BeforeActiveKeepsSameNode", 1, 0, false, {"B", "-"}, 0, "toast Удалён: Германия error 1800"},
        DeleteCase{"ActiveWhileIdleHandsOver", 1, 1, false, {"A", "-"}, 1, "toast Удалён: B error 1800"},
        DeleteCase{"LastActiveGoesToFirst", 2, 2, false, {"A", "B"}, 0, "toast Удалён: Узел error 1800"},
        DeleteCase{"AfterActiveWhileConnected", 0, 2, true, {"A", "B"}, 0, "toast Удалён: Узел error 1800"},
        DeleteCase{"ActiveWhileConnectedRefused",
                   1,
                   1,
                   true,
                   {"A", "B", "-"},
                   1,
                   "toast Нельзя удалить активный узел warning 1800"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectDeleteTest, ActiveWhileConnectingIsRefusedToo) {
  // The active index is 0 after loading, so this asks for the active node while a connection is
  // still being set up.
  state._connecting = true;
  store->_delete_server(0);
  EXPECT_EQ(state.servers.size(), 3u);
  EXPECT_EQ(display.calls, (Calls{"toast Нельзя удалить активный узел warning 1800"}));
}

TEST_F(SelectDeleteTest, LastNodeAndBadIndexAreNeverDeleted) {
  store->_delete_server(5);
  store->_delete_server(-1);
  store->_delete_server(0);
  store->_delete_server(0);
  ASSERT_EQ(state.servers.size(), 1u);
  // Only the unnamed node is left. Deleting it is refused without a toast, so the last recorded
  // call still names B.
  store->_delete_server(0);
  EXPECT_EQ(state.servers.size(), 1u);
  EXPECT_EQ(file_names(), (std::vector<std::string>{"-"}));
  EXPECT_EQ(display.calls.back(), "toast Удалён: B error 1800");
}

}  // namespace
}  // namespace korvi::test
