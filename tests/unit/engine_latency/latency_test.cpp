/*
 * Tests LatencyService, which times TCP handshakes to the nodes, ranks them and may switch to the
 * fastest. Measurements are stored in state under each server's key, while display calls pass
 * through the ui queue and appear only once it is drained. Ranking is called directly and returns
 * its order, whereas the loop and the other measurements run in the background. Tests of those
 * wait for a round or a queued call before checking.
 */
#include "engine/latency.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "nodes/server_node.h"
#include "platform/fake/net_fake.h"
#include "test_support/recording_latency_display.h"

namespace korvi::engine {

using app::UiQueue, app::json;
using nodes::AppState, nodes::ServerNode, nodes::_server_key;
namespace {

using platform::fake::FakeTcpConnector;

// The port is json, not a number, so that tests can also pass text or null.
json node(const std::string& ip, json port = 443, const std::string& proto = "vless") {
  return json{{"ip", ip}, {"port", port}, {"proto", proto}};
}

bool wait_until(const std::function<bool()>& cond, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a condition that came true during the final sleep.
  return cond();
}

class Latency : public ::testing::Test {
 protected:
  AppState state;
  UiQueue ui;
  test::RecordingLatencyDisplay display;
  FakeTcpConnector net;
  int saves = 0;
  std::shared_ptr<LatencyService> service =
      std::make_shared<LatencyService>(state, ui, display, display, net, [this] { ++saves; });

  // Short pauses let tests that need several rounds finish quickly.
  void SetUp() override { service->set_pauses({0.05, 0.05}); }
  void TearDown() override {
    service->close_for_good();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Returns the whole history of calls, including those made directly before this drain, not just
  // the new ones.
  std::vector<std::string> drained() {
    ui.drain(1000);
    return display.calls();
  }
};

TEST_F(Latency, RankingOrderAndKeepTheLastValue) {
  std::vector<ServerNode> servers = {node("10.0.0.1"), node("10.0.0.2"), node("10.0.0.3"), node("10.0.0.4"),
                                     node("10.0.0.2")};
  net.answer("10.0.0.1", 443, 80.9);
  net.answer("10.0.0.2", 443, 30.2);
  // 10.0.0.3 answered before, 10.0.0.4 never did; neither answers now.
  PingMap start = {{_server_key(servers[2]), 55}};
  auto order = service->_rank_nodes(servers, start, 1.2);
  // Times are cut to whole numbers: 30.2 gives 30 and 80.9 gives 80. So 1 and 4 come first with
  // 30, in list order, then 2 with its earlier 55, 0 with 80, and 3 last without a value.
  EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 0, 3}));
  auto pings = state.pings_copy();
  EXPECT_EQ(pings[_server_key(servers[0])], 80);
  EXPECT_EQ(pings[_server_key(servers[2])], 55);
  EXPECT_TRUE(pings.count(_server_key(servers[3])));
  EXPECT_FALSE(pings[_server_key(servers[3])]);

  // Absent start map: the current _pings; an earlier value survives a failed round.
  net.answer("10.0.0.1", 443, std::nullopt);
  order = service->_rank_nodes(servers, std::nullopt, 1.2);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 0, 3}));
  // The outer optional tells whether the key is known at all, the inner one whether it has a time.
  // Here 80 survives although the node was silent this round.
  EXPECT_EQ(state.ping_of(_server_key(servers[0])), std::optional<std::optional<int>>(80));
}

TEST_F(Latency, RankingUsesPortRulesAndEmptyHosts) {
  std::vector<ServerNode> servers = {node("", 443), node("10.0.0.9", "abc"), node("10.0.0.9", json()),
                                     node("10.0.0.9", 8443)};
  net.answer("10.0.0.9", 443, 0.3);
  net.answer("10.0.0.9", 8443, 7);
  auto order = service->_rank_nodes(servers, PingMap{}, 1.0);
  // The ports "abc" and null both fall back to 443, which answers in 0.3. That is stored as 1, not
  // 0, so 1 and 2 lead, 3 follows with 7, and the empty host ends up last.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(state.ping_of(_server_key(servers[1])), std::optional<std::optional<int>>(1));
}

TEST_F(Latency, FirstRoundPicksTheFastestWhileIdle) {
  state.servers = {node("10.0.0.1"), node("10.0.0.2"), node("10.0.0.3")};
  net.answer("10.0.0.1", 443, 80);
  net.answer("10.0.0.2", 443, 30);
  service->start_loop();
  ASSERT_TRUE(wait_until([&] { return service->rounds() >= 1; }));
  EXPECT_EQ(state.active_server_idx.load(), 1);
  auto calls = drained();
  // Later rounds may already have added calls, so only the first two are checked.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "active");
  EXPECT_EQ(calls[1], "labels");
}

TEST_F(Latency, ConnectedOrManualModeMeasuresOnlyTheActiveNode) {
  state.servers = {node("10.0.0.1"), node("10.0.0.2")};
  net.answer("10.0.0.1", 443, 42);
  net.answer("10.0.0.2", 443, 5);
  state.is_connected = true;  // automatic choice on, but connected
  service->start_loop();
  ASSERT_TRUE(wait_until([&] { return service->rounds() >= 2; }));
  service->close_for_good();
  EXPECT_EQ(state.active_server_idx.load(), 0);
  for (const auto& h : net.handshakes()) EXPECT_EQ(h, "10.0.0.1:443");
  auto calls = drained();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "latency 42");

  // A node that stops answering as the active one is replaced with absent.
  net.answer("10.0.0.1", 443, std::nullopt);
  service->_measure_active_async();
  // The queue was emptied by drained() above, so anything in it now comes from this measurement.
  ASSERT_TRUE(wait_until([&] { return ui.size() > 0; }));
  EXPECT_EQ(drained().back(), "latency -");
  EXPECT_EQ(state.ping_of(_server_key(state.servers[0])),
            std::optional<std::optional<int>>(std::optional<int>()));
}

TEST_F(Latency, NetworkRepairDoesNotEndTheLoop) {
  state.servers = {node("10.0.0.1")};
  state.auto_node_mode = false;
  net.answer("10.0.0.1", 443, 3);
  // These pauses are longer than the 3000 ms wait_until allows. The second round can therefore
  // arrive in time only because raising the flag cut the pause short, not because the pause ran
  // out.
  service->set_pauses({5.0, 5.0});
  service->start_loop();
  ASSERT_TRUE(wait_until([&] { return service->rounds() >= 1; }));
  state._app_closing.set();  // a repair raises it for a while...
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(service->rounds(), 1);  // ...and the loop does not spin meanwhile
  state._app_closing.clear();
  ASSERT_TRUE(wait_until([&] { return service->rounds() >= 2; }));
  service->close_for_good();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int after = service->rounds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(service->rounds(), after);
}

TEST_F(Latency, PingAllCountsKeysAndToasts) {
  state.servers = {node("10.0.0.1"), node("10.0.0.2"), node("10.0.0.3"), node("10.0.0.4"), node("10.0.0.1")};
  state.active_server_idx = 9;  // beyond the list: the last node
  net.answer("10.0.0.1", 443, 10);
  net.answer("10.0.0.2", 443, 20);
  net.answer("10.0.0.3", 443, 30);
  state.set_ping(_server_key(state.servers[3]), 99);  // stopped answering
  service->_ping_all();
  EXPECT_EQ(display.calls().at(0), "toast Проверяю все узлы... accent 1500");
  ASSERT_TRUE(wait_until([&] { return ui.size() > 0; }));
  auto calls = drained();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], "labels");
  EXPECT_EQ(calls[2], "toast Готово: 3 из 4 узлов на связи success 2200");
  EXPECT_EQ(calls[3], "latency 10");
  // The key is still there but its 99 is gone: unlike ranking, this check does not keep an old
  // value for a silent node.
  EXPECT_FALSE(*state.ping_of(_server_key(state.servers[3])));
}

TEST_F(Latency, SwitchingAutomaticChoiceOn) {
  state.servers = {node("10.0.0.1"), node("10.0.0.2")};
  net.answer("10.0.0.2", 443, 4);
  service->_set_auto_node(true);  // already on: nothing
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(display.calls().empty());

  state.auto_node_mode = false;
  service->_set_auto_node(true);
  EXPECT_TRUE(state.auto_node_mode.load());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(display.calls().back(), "toast Авто-выбор узла включён accent 1800");
  ASSERT_TRUE(wait_until([&] { return state.active_server_idx.load() == 1; }));

  // While a connect run is under way the pick changes nothing.
  state.auto_node_mode = false;
  state.active_server_idx = 0;
  state._connecting = true;
  service->_set_auto_node(true);
  // The first switch accounts for one "labels" call, so a second one shows that this ranking has
  // been handled too. Checking the index earlier would pass before the pick had its chance.
  ASSERT_TRUE(wait_until([&] {
    ui.drain(100);
    auto c = display.calls();
    return std::count(c.begin(), c.end(), "labels") >= 2;
  }));
  EXPECT_EQ(state.active_server_idx.load(), 0);
}

}  // namespace
}  // namespace korvi::engine
