/*
 * Runs ConnectEngine together with KillSwitchFirewall over a fake firewall, a fake launcher and a
 * fake World, and checks how long the blocking table stands. A successful connect puts up a table
 * for the active server, a core that dies leaves it in place, and an ending asked for by the user
 * or a TUN run takes it down. Results reach the display through the ui queue, so a test has to
 * pump that queue before it looks at toasts. Failures are staged by changing w or firewall between
 * connects.
 */
#include "engine/kill_switch.h"

#include <gtest/gtest.h>

#include "app/environment.h"
#include "fakes.h"
#include "platform/fake/detached_process_fake.h"
#include "platform/fake/firewall_fake.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

using app::UiQueue, app::json, app::set_data_dir;
using nodes::AppState;
namespace {

using platform::FirewallFailure;

class KillSwitchFirewallTest : public ::testing::Test {
 protected:
  TempDir dir;
  AppState state;
  UiQueue ui;
  World w;
  RecordingDisplay d;
  platform::FakeFirewall firewall;
  platform::FakeDetachedLauncher launcher;
  std::unique_ptr<engine::KillSwitchFirewall> kill_switch;
  // Gets the raw pointer kill_switch.get(), so it must go before kill_switch does. TearDown resets
  // it while the other fields are still alive.
  std::unique_ptr<ConnectEngine> engine;

  void SetUp() override {
    set_data_dir(dir.path());
    w.xray_log = dir.path() / "xray.log";
    w.singbox_log = dir.path() / "singbox.log";
    state.vpn_mode = "proxy";
    state.auto_node_mode = false;
    state.auto_failover_mode = true;
    // Index 0 is an IPv4 node on 8443 and index 1 an IPv6 node on 443, so table_node() shows which
    // of the two a table was made for.
    state.servers.push_back(json{{"name", "a"}, {"ip", "203.0.113.7"}, {"port", 8443}});
    state.servers.push_back(json{{"name", "b"}, {"ip", "2001:db8::9"}, {"port", 443}});
    kill_switch = std::make_unique<engine::KillSwitchFirewall>(
        firewall, launcher, engine::KillSwitchFirewall::WatcherLaunch{"/opt/korvi-cli", dir.path()});
    ConnectOptions o;
    o.xray_config = dir.path() / "xray_config.json";
    o.singbox_config = dir.path() / "singbox_config.json";
    o.xray_log = w.xray_log;
    o.singbox_log = w.singbox_log;
    // Kept short so that a dead core is noticed well inside the ten seconds pump_until allows.
    o.monitor_interval = 0.02;
    engine = std::make_unique<ConnectEngine>(state, ui, d, d, w,
                                             ConnectPorts{w, w, w, w, w, w, w, w, kill_switch.get()}, o);
  }
  void TearDown() override { engine.reset(); }

  // Drains the queue on the test's own thread before each look at the condition, so callbacks
  // posted by the engine run here. A timeout gives false, which callers turn into a failure with
  // ASSERT_TRUE.
  template <class Pred>
  bool pump_until(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      ui.drain();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Toggles, so it must be called while disconnected. It waits for the worker to end as well as
  // for the flag, otherwise the next step of a test could overlap the tail of the connect run.
  bool connect() {
    engine->_toggle();
    return pump_until([&] { return state.is_connected.load() && !engine->worker_alive(); });
  }
  // Gives an empty string both for no table and for a table without nodes. IPv6 hosts get no
  // brackets: "2001:db8::9" with port 443 reads "2001:db8::9:443".
  std::string table_node() {
    auto t = firewall.table();
    return t && !t->nodes.empty() ? t->nodes[0].host + ":" + std::to_string(t->nodes[0].port) : "";
  }
  // What the crash watcher was told: empty while it watches, "done" once released.
  std::vector<std::string> watcher_messages() {
    std::vector<std::string> out;
    // A watcher is known by its last argument but one. The size check comes first because size() -
    // 2 would wrap around for shorter lists. Each matching launch adds one entry, so the result's
    // size counts the watchers started.
    for (const auto& l : launcher.launches())
      if (l.args.size() >= 2 && l.args[l.args.size() - 2] == "killswitch") out.push_back(l.sent);
    return out;
  }
};

TEST_F(KillSwitchFirewallTest, TableStandsFromCommitThroughALossUntilTheUserEndsTheSession) {
  // With reconnecting off, nothing replaces the table after the loss, and the checks below see the
  // one from this connect.
  state.auto_reconnect_mode = false;
  state.turbo_mode = true;
  ASSERT_TRUE(connect());
  EXPECT_EQ(table_node(), "203.0.113.7:8443");
  EXPECT_TRUE(firewall.table()->lan);
  EXPECT_EQ(kill_switch->state(), engine::FirewallState::active);
  EXPECT_EQ(watcher_messages(), std::vector<std::string>{""});

  w.xray_alive = false;  // the core dies: fail closed, the table stays
  ASSERT_TRUE(pump_until([&] { return !state.is_connected.load(); }));
  EXPECT_TRUE(d.has("lost 0 held "));  // the display must not say the internet is back
  EXPECT_TRUE(
      d.has("toast Kill Switch держит трафик закрытым — «Восстановить интернет» откроет его warning 4200"));
  EXPECT_TRUE(firewall.table().has_value());

  // The connection is already lost here, so this also shows that a disconnect clears a table that
  // outlived its session.
  engine->_disconnect();
  EXPECT_FALSE(firewall.table().has_value());
  EXPECT_EQ(kill_switch->state(), engine::FirewallState::inactive);
  EXPECT_EQ(watcher_messages(), std::vector<std::string>{"done\n"});
}

TEST_F(KillSwitchFirewallTest, EveryOtherEndRemovesTheTable) {
  const std::vector<std::pair<const char*, std::function<void(ConnectEngine&)>>> ends = {
      {"repair", [](ConnectEngine& e) { e._repair_network(); }},
      {"close", [](ConnectEngine& e) { e._finish_close(); }},
      {"emergency", [](ConnectEngine& e) { e._emergency_cleanup(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    // Both flags start lowered in each pass, so one raised by the previous ending cannot disturb
    // the next connect.
    state._app_closing.clear();
    state._monitor_stop.clear();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(firewall.table().has_value());
    end(*engine);
    EXPECT_FALSE(firewall.table().has_value());
    // Comes after the table check, so the removal is credited to the ending under test and not to
    // this teardown.
    engine->_teardown();
    ui.drain();
  }
}

TEST_F(KillSwitchFirewallTest, AReconnectAfterALossOpensTheTableForTheNextNode) {
  state.auto_reconnect_mode = false;
  ASSERT_TRUE(connect());
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return !state.is_connected.load(); }));
  ASSERT_EQ(table_node(), "203.0.113.7:8443");
  state.active_server_idx = 1;
  ASSERT_TRUE(connect());
  EXPECT_EQ(table_node(), "2001:db8::9:443");
  // One watcher for the whole time the table stood.
  EXPECT_EQ(watcher_messages().size(), 1u);
}

TEST_F(KillSwitchFirewallTest, SwitchOffTunModeAndADeniedFirewallLeaveNoTable) {
  state.kill_switch_mode = false;
  ASSERT_TRUE(connect());
  // Counts the applies instead of looking at the table, which would also catch a table put up and
  // quickly removed.
  EXPECT_EQ(firewall.applies(), 0);
  engine->_disconnect();

  // Without the right the session still connects and the user is told why.
  state.kill_switch_mode = true;
  // Stays in force until fail_with(none) below, so it covers this whole connect.
  firewall.fail_with(FirewallFailure::denied);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(pump_until(
      [&] { return d.has("toast Kill Switch: нет прав на брандмауэр — выдайте CAP_NET_ADMIN error 4200"); }));
  EXPECT_FALSE(firewall.table().has_value());
  EXPECT_EQ(kill_switch->state(), engine::FirewallState::failed);
  EXPECT_TRUE(watcher_messages().empty());
  engine->_disconnect();

  // A table left after a loss is removed before a TUN run: the core's strict route takes over.
  firewall.fail_with(FirewallFailure::none);
  state.auto_reconnect_mode = false;
  ASSERT_TRUE(connect());
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return !state.is_connected.load(); }));
  ASSERT_TRUE(firewall.table().has_value());
  {
    // vpn_mode is a string that engine threads may read, so it is changed under the lock. SetUp
    // needs no lock because no engine exists yet.
    std::lock_guard l(state._state_lock);
    state.vpn_mode = "tun";
  }
  ASSERT_TRUE(connect());
  EXPECT_FALSE(firewall.table().has_value());
}

TEST_F(KillSwitchFirewallTest, StartHealsOnlyATableThatIsThere) {
  EXPECT_FALSE(kill_switch->heal_on_startup());
  // Puts a table in the firewall behind kill_switch's back, as a run that ended without cleaning
  // up would. The return value tells whether there was one to remove.
  firewall.leave_table({{{"198.51.100.1", 443}}, false});
  EXPECT_TRUE(kill_switch->heal_on_startup());
  EXPECT_FALSE(firewall.table().has_value());
}

}  // namespace
}  // namespace korvi::test
