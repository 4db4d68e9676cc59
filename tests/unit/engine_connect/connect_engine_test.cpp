/*
 * Runs the connect engine against a scripted world and checks three things: the lines shown, the
 * calls made on the world, and the flags left in the shared state. The engine works on its own
 * threads and posts its display events to the UI queue, so a test has to drain that queue, through
 * settle() or pump_until(), before it looks at the display. Latches hold a worker inside a chosen
 * call, which lets a test place a teardown, a close or a new run at an exact moment. Timers never
 * run by themselves here: fire_timers() runs them on request.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/environment.h"
#include "engine/candidates.h"
#include "fakes.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

using app::UiQueue, app::json, app::set_data_dir;
using nodes::AppState, nodes::ServerNode, nodes::_server_key;
namespace {

// Base of the fixtures below: one engine with its state, queue, world and display in a temporary
// directory. The engine is given these objects and runs threads that use them, so it is declared
// after them and reset in TearDown while they still exist.
class ConnectTest : public ::testing::Test {
 protected:
  TempDir dir;
  AppState state;
  UiQueue ui;
  World w;
  RecordingDisplay d;
  std::unique_ptr<ConnectEngine> engine;

  void SetUp() override {
    set_data_dir(dir.path());
    w.xray_log = dir.path() / "xray.log";
    w.singbox_log = dir.path() / "singbox.log";
    // The defaults are the plainest run: proxy mode, one candidate, no failover. A test switches
    // on what it needs before it toggles.
    state.vpn_mode = "proxy";
    state.auto_node_mode = false;
    state.auto_failover_mode = false;
    ConnectOptions o;
    o.xray_config = dir.path() / "xray_config.json";
    o.singbox_config = dir.path() / "singbox_config.json";
    o.xray_log = w.xray_log;
    o.singbox_log = w.singbox_log;
    // Much shorter than the waits below, so a lost core or a changed proxy is noticed long before
    // pump_until gives up.
    o.monitor_interval = 0.02;
    options = o;
    // One world stands behind all the ports, so calls made through different ports land in a
    // single list and their order can be compared.
    engine = std::make_unique<ConnectEngine>(state, ui, d, d, w, ConnectPorts{w, w, w, w, w, w, w, w}, o);
  }
  // Replaces the engine by one with its own proof periods. A negative retry_seconds means "same as
  // the period": (3600) gives 3600 for both, (3600, 0.2) confirms a failure after 0.2 s. The old
  // engine must be gone before the events are cleared, or its end would raise them again for the
  // new one.
  void rebuild_with_proof_interval(double seconds, double retry_seconds = -1) {
    engine.reset();  // raises the closing events for good; the new engine starts afresh
    state._app_closing.clear();
    state._monitor_stop.clear();
    options.proof_interval = seconds;
    options.proof_retry_interval = retry_seconds < 0 ? seconds : retry_seconds;
    engine =
        std::make_unique<ConnectEngine>(state, ui, d, d, w, ConnectPorts{w, w, w, w, w, w, w, w}, options);
  }
  ConnectOptions options;
  void TearDown() override { engine.reset(); }

  void nodes(const std::vector<std::string>& names) {
    int i = 1;
    for (const auto& n : names) {
      state.servers.push_back(json{{"name", n}, {"ip", "10.0.0." + std::to_string(i++)}, {"port", 443}});
    }
  }
  // Runs the UI queue until the run has ended and everything it posted was shown.
  void settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      ui.drain();
      // Both conditions are needed: a finished worker may have left events in the queue, and an
      // empty queue may still belong to a worker that has more to post.
      if (!engine->worker_alive() && ui.size() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // After a timeout this shows what has been queued so far, and the test's own checks then
    // report the difference.
    ui.drain();
  }
  // Waits for something that comes from the monitor or a proof and not from a connect run, which
  // settle() would not wait for. The queue is drained before each look, so pred sees the effects
  // of posted events. Returns false after ten seconds.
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
  // The engine's log lies in the data directory set in SetUp. A log not yet written reads as an
  // empty string.
  std::string app_log() {
    std::ifstream in(dir.path() / "app.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs the waiting callbacks at once, whatever their delay. They are taken out under the lock
  // and called without it, because a callback may start a run that uses the world again or sets a
  // new timer, which then stays for the next call.
  void fire_timers() {
    std::vector<std::pair<int, std::function<void()>>> due;
    {
      std::lock_guard l(w.m);
      due.swap(w.timers);
    }
    for (auto& [ms, cb] : due) {
      if (cb) cb();
    }
  }
  // All three flags must be down: no session, no run under way and no system proxy left to give
  // back.
  bool idle() const { return !state.is_connected && !state._connecting && !state._proxy_owned; }
};

// Nodes 3 and 5 share a latency of 20 and keep their wrapped order, which shows that the sort is
// stable. Node 2 has no cached value at all and still stays first, being the start.
TEST(CandidateOrder, WrappedAndSortedByCachedLatency) {
  std::vector<ServerNode> nodes;
  for (int i = 0; i < 7; ++i) nodes.push_back(json{{"ip", "h" + std::to_string(i)}, {"port", 1}});
  auto key = [&](int i) { return _server_key(nodes[i]); };
  std::map<std::string, std::optional<int>> cached{{key(0), 50}, {key(1), std::nullopt}, {key(3), 20},
                                                   {key(4), 90}, {key(5), 20},           {key(6), 10}};
  // start 2: wrapped 2,3,4,5,6,0,1; failover keeps 2 first, then 6(10), 3(20), 5(20), 0(50), 4(90), 1(none)
  EXPECT_EQ(wrapped_order(nodes, 2, true, cached), (std::vector<int>{2, 6, 3, 5, 0, 4, 1}));
  EXPECT_EQ(wrapped_order(nodes, 2, false, cached), (std::vector<int>{2, 3, 4, 5, 6, 0, 1}));
  // Seven candidates are cut to five, so the slowest node 4 and the unmeasured node 1 drop out.
  EXPECT_EQ(cut_candidates(wrapped_order(nodes, 2, true, cached), false, true),
            (std::vector<int>{2, 6, 3, 5, 0}));
  // With neither automatic choice nor failover only the chosen node is tried; either flag alone
  // allows five.
  EXPECT_EQ(cut_candidates(wrapped_order(nodes, 2, false, cached), false, false), (std::vector<int>{2}));
  EXPECT_EQ(cut_candidates({4, 1, 2, 0, 3, 5}, true, false).size(), 5u);
}

// The country wins over the name, an address serves when it is all there is, and an empty node
// gets a fixed word. Cyrillic letters and é must change too, so an upper-casing limited to ASCII
// would fail here.
TEST(CandidateOrder, LabelFallsBackAndIsUpperCase) {
  EXPECT_EQ(candidate_label(json{{"country", "Германия"}, {"name", "x"}}), "ГЕРМАНИЯ");
  EXPECT_EQ(candidate_label(json{{"name", "node-é"}}), "NODE-É");
  EXPECT_EQ(candidate_label(json{{"ip", "h.example"}}), "H.EXAMPLE");
  EXPECT_EQ(candidate_label(json::object()), "УЗЕЛ");
}

// Both presses come before settle(), which works because a refused press starts no run that could
// swallow the next one. Only the signed-out user is sent to the login field; a banned one just
// sees the account page.
TEST_F(ConnectTest, GateStopsTheRunBeforeItStarts) {
  nodes({"a"});
  w.signed_in_ = false;
  engine->_toggle();
  w.signed_in_ = true;
  w.banned_ = true;
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy(),
            (std::vector<std::string>{
                "toast Сначала войдите в аккаунт — без него VPN не включается warning 3000", "page account",
                "focus_login", "toast Аккаунт заблокирован администратором error 3200", "page account"}));
  EXPECT_EQ(w.count("spawn_xray"), 0);
  EXPECT_TRUE(idle());
}

TEST_F(ConnectTest, AutoPickFailsOverToTheNextFastestNode) {
  nodes({"a", "b", "c"});
  state.auto_node_mode = true;
  // The ranking holds indices, fastest first: c, then a, then b. Node c fails its two proofs and a
  // passes its first, so b is never tried and "progress 3/3" never appears.
  w.rank = {2, 0, 1};
  w.scripts["c"].probe_failures = 2;
  w.scripts["a"].geo = json{{"status", "success"}, {"query", "1.2.3.4"}, {"country", "Тест"}};
  // Left over as if from earlier losses; a successful connect must set it back to 0.
  state._reconnect_attempts = 2;
  w.probe_latch.arm();
  engine->_toggle();
  // Held at the first proof, so the second press surely comes while connecting.
  ASSERT_TRUE(w.probe_latch.wait_reached());
  engine->_toggle();  // a second press while connecting does nothing
  w.probe_latch.release();
  settle();
  auto lines = d.copy();
  std::vector<std::string> expected{"connecting", "toast Выбираю самый быстрый узел… accent 1500",
                                    "progress 1/3 C", "progress 2/3 A", "connected 0 failover geo"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(state.is_connected);
  EXPECT_TRUE(state._proxy_owned);
  EXPECT_FALSE(state._connecting);
  EXPECT_EQ(state._reconnect_attempts, 0);
  EXPECT_TRUE(state.is_failed(_server_key(state.servers[2])));
  EXPECT_EQ(w.probes_run, 3);  // the failing node was proven twice
  EXPECT_EQ(w.count("pause"), 1);
  EXPECT_EQ(w.count("usage:connect"), 1);
  EXPECT_EQ(w.count("ip_lookup"), 0);  // the proof brought the location
  ASSERT_TRUE(state._io_start.has_value());
  EXPECT_EQ(state._io_start->received, 100u);
}

TEST_F(ConnectTest, ConnectingToAnotherNodeMakesItActiveAndClearsItsMark) {
  nodes({"a", "b"});
  state.auto_failover_mode = true;
  // The mark on b is set before the run: it must not keep b from being tried, and the success must
  // remove it while a gets one of its own.
  state.mark_failed(_server_key(state.servers[1]));
  w.scripts["a"].ports_up = false;
  engine->_toggle();
  settle();
  EXPECT_EQ(state.active_server_idx, 1);
  EXPECT_TRUE(d.has("active_info"));
  EXPECT_TRUE(d.has("connected 1 failover"));
  EXPECT_FALSE(state.is_failed(_server_key(state.servers[1])));
  EXPECT_TRUE(state.is_failed(_server_key(state.servers[0])));
  EXPECT_EQ(w.count("ip_lookup"), 1);  // no location from the proof: one lookup through the tunnel
}

// The connects of the two config tests; text is the file's, leftovers the temporary files beside it.
class ConfigFileTest : public ConnectTest {
 protected:
  const std::filesystem::path cfg = dir.path() / "xray_config.json";
  // The text the fake builds for node a, compared byte for byte with the file.
  const std::string ours = json{{"node", "a"}}.dump();
  static std::string text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the entries directly in the directory whose name contains ".tmp-". A finished or failed
  // write must leave none.
  int leftovers() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      n += e.path().filename().string().find(".tmp-") != std::string::npos;
    return n;
  }
  // One full session, so that the configuration has been written and no core still uses it. A
  // failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  void connect_and_back() {
    engine->_toggle();
    settle();
    ASSERT_TRUE(state.is_connected);
    engine->_disconnect();
    settle();
  }
};

TEST_F(ConfigFileTest, TheConfigReplacesTheOldFileWhole) {
  nodes({"a"});
  // Far longer than the new configuration, so a write over the old bytes without cutting the file
  // would leave a tail of x and fail the comparison.
  std::ofstream(cfg) << std::string(5000, 'x');
  connect_and_back();
  EXPECT_EQ(text(cfg), ours);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ConfigFileTest, TheConfigIsTheOwnersAndALinkStaysALink) {
  namespace fs = std::filesystem;
  nodes({"a"});
  std::ofstream(cfg) << "old";
  // The old file is readable by the group on purpose: the new one must not take over that
  // permission.
  fs::permissions(cfg, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  connect_and_back();
  EXPECT_EQ(fs::status(cfg).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // The link can only be created once the name is free. Its target is relative and so resolves
  // beside the link, in the temporary directory.
  fs::remove(cfg);
  std::ofstream(dir.path() / "kept.json") << "old";
  fs::create_symlink("kept.json", cfg);
  connect_and_back();
  // A plain rename over the path would have put a regular file in place of the link and left
  // kept.json with its old text.
  EXPECT_TRUE(fs::is_symlink(cfg));
  EXPECT_EQ(text(dir.path() / "kept.json"), ours);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ConnectTest, NodeDeletedDuringTheRunDoesNotShiftTheActiveNode) {
  nodes({"a", "b", "c"});
  state.active_server_idx = 2;
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());
  {
    // The user deletes the first node while the proof runs; "c" moves to index 1.
    std::lock_guard l(state._state_lock);
    // The list and the index change under one lock, so the worker can't see the shorter list
    // together with the old index. Index 2 would lie outside a list of two, so the commit has to
    // find its node again.
    state.servers.erase(state.servers.begin());
    state.active_server_idx = 1;
  }
  w.probe_latch.release();
  settle();
  ASSERT_TRUE(state.is_connected);
  EXPECT_EQ(state.active_server_idx, 1);
  EXPECT_TRUE(d.has("connected 1"));
}

// One way for a connect to fail. setup arranges it through the world, the script of node a or the
// path of the configuration; text is what follows "abort "; marked says whether the node is to be
// blamed.
struct FailureCase {
  const char* name;
  std::function<void(World&, NodeScript&, const std::filesystem::path& config)> setup;
  std::string text;
  bool marked;
};

// The node is marked for a refused configuration, ports that never come up and a failed proof.
// Trouble on this computer, such as an unwritable file, a missing core, busy ports or refused
// proxy settings, must leave it unmarked, since another node would fare no better.
TEST_F(ConnectTest, EachFailureEndsTheRunWithItsText) {
  const std::string long_line(100, 'x');
  std::vector<FailureCase> cases{
      {"config", [](World&, NodeScript& s, auto&) { s.config_error = "Неверный UUID"; }, "Неверный UUID",
       true},
      {"write", [](World&, NodeScript&, auto& cfg) { std::filesystem::create_directories(cfg / "sub"); },
       "Сбой записи конфига: ", false},
      {"missing", [](World&, NodeScript& s, auto&) { s.spawn_error = "Модуль xray.exe не найден"; },
       "Модуль xray.exe не найден", false},
      {"ports-log",
       [&](World&, NodeScript& s, auto&) {
         s.ports_up = false;
         s.log_line = long_line;
       },
       "Ядро не запустилось: " + std::string(64, 'x'), true},
      {"ports-nolog", [](World&, NodeScript& s, auto&) { s.ports_up = false; },
       "Ядро не подняло локальный прокси", true},
      {"proof", [](World&, NodeScript& s, auto&) { s.probe_failures = 2; },
       "Сервер не отвечает — выберите другой узел", true},
      {"busy", [](World& w, NodeScript&, auto&) { w.busy_ports = true; },
       "Порты 41088/41089 заняты другой программой", false},
      {"proxy", [](World& w, NodeScript&, auto&) { w.enable_error = "доступ запрещён"; },
       "Нет доступа к настройкам прокси: доступ запрещён", false},
  };
  nodes({"a"});
  const auto cfg = dir.path() / "xray_config.json";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The world and the state are shared by all cases, so everything an earlier setup changed is
    // put back first.
    w.scripts.clear();
    w.busy_ports = false;
    w.enable_error.clear();
    state._failed_nodes.clear();
    // The "write" case turns this path into a directory with a child, which a plain remove would
    // not delete and which would block the writes of the later cases.
    std::filesystem::remove_all(cfg);
    // The log of "ports-log" must be gone before "ports-nolog", which expects the text used when
    // there is no log line to quote.
    std::filesystem::remove(w.xray_log);
    d.lines.clear();
    c.setup(w, w.scripts["a"], cfg);
    engine->_toggle();
    settle();
    auto lines = d.copy();
    ASSERT_FALSE(lines.empty());
    // Only the beginning is compared, because the write failure ends in a system message that
    // differs between machines.
    EXPECT_EQ(lines.back().rfind("abort " + c.text, 0), 0u) << lines.back();
    EXPECT_EQ(state.is_failed(_server_key(state.servers[0])), c.marked);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w.xray_alive) << "a failed attempt leaves no core";
    EXPECT_FALSE(w.proxy_on);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  EXPECT_NE(app_log().find("Ошибка подключения: Нет доступа к настройкам прокси: доступ запрещён"),
            std::string::npos);
}

// A step that fails, or that a teardown overtakes, takes back exactly what the steps before it
// started, last first, and nothing else: no core is left and the system proxy is never touched.
TEST_F(ConnectTest, AnAttemptEndedAtAnyStepUndoesOnlyTheStepsBeforeIt) {
  using Setup = std::function<void(World&, NodeScript&, const std::filesystem::path& config)>;
  // One way to end an attempt: by a failing step when hold is null, otherwise by a teardown during
  // the named call.
  struct Case {
    const char* name;
    const char* mode;
    Setup setup;
    const char* hold;   // the call during which the user's teardown comes; none: the step fails
    std::string calls;  // what the attempt did, the teardown's own "kill_xray stop_singbox" included
    bool written;       // the configuration file was written
  };
  const Setup none = [](World&, NodeScript&, auto&) {};
  const Setup ports_taken = [](World& w, NodeScript&, auto&) { w.busy_ports = true; };
  const Setup bad_config = [](World&, NodeScript& s, auto&) { s.config_error = "Неверный UUID"; };
  const Setup unwritable = [](World&, NodeScript&, auto& cfg) {
    std::filesystem::create_directories(cfg / "sub");
  };
  const Setup no_core = [](World&, NodeScript& s, auto&) { s.spawn_error = "нет ядра"; };
  const Setup ports_down = [](World&, NodeScript& s, auto&) { s.ports_up = false; };
  const Setup tun_down = [](World&, NodeScript& s, auto&) { s.tun_up = false; };
  const Setup dead_node = [](World&, NodeScript& s, auto&) { s.probe_failures = 2; };
  const Setup proxy_refused = [](World& w, NodeScript&, auto&) { w.enable_error = "нет"; };
  // The calls up to the first proof in each mode. Proxy mode clears away only an old xray, TUN
  // mode both cores; the cases append what follows.
  const std::string proxy_up = "kill_xray build spawn_xray wait_ports probe";
  const std::string tun_up = "kill_xray stop_singbox build spawn_singbox wait_tun probe";
  // In the held cases the teardown's two calls come first and the attempt's own undo last. For
  // "proxy: ended during the proof" that is proxy_up, then "kill_xray stop_singbox" from the
  // teardown, then "kill_xray" from the attempt, which finds its run over. Held while building,
  // the attempt has started no core yet, so nothing follows the teardown's pair.
  const std::vector<Case> cases{
      {"proxy: ports taken", "proxy", ports_taken, nullptr, "kill_xray pause", false},
      {"proxy: config refused", "proxy", bad_config, nullptr, "kill_xray build", false},
      {"proxy: config not writable", "proxy", unwritable, nullptr, "kill_xray build", false},
      {"proxy: core not started", "proxy", no_core, nullptr, "kill_xray build spawn_xray", true},
      {"proxy: ports never up", "proxy", ports_down, nullptr,
       "kill_xray build spawn_xray wait_ports kill_xray", true},
      {"proxy: proof failed twice", "proxy", dead_node, nullptr, proxy_up + " pause probe kill_xray", true},
      {"proxy: system proxy refused", "proxy", proxy_refused, nullptr, proxy_up + " enable kill_xray", true},
      {"proxy: ended while building", "proxy", none, "build", "kill_xray build kill_xray stop_singbox",
       false},
      {"proxy: ended while the core starts", "proxy", none, "spawn_xray",
       "kill_xray build spawn_xray kill_xray stop_singbox kill_xray", true},
      {"proxy: ended during the proof", "proxy", none, "probe",
       proxy_up + " kill_xray stop_singbox kill_xray", true},
      {"tun: config refused", "tun", bad_config, nullptr, "kill_xray stop_singbox build", false},
      {"tun: core not started", "tun", no_core, nullptr, "kill_xray stop_singbox build spawn_singbox", true},
      {"tun: interface never up", "tun", tun_down, nullptr,
       "kill_xray stop_singbox build spawn_singbox wait_tun stop_singbox", true},
      {"tun: no traffic", "tun", dead_node, nullptr, tun_up + " probe stop_singbox", true},
      {"tun: ended while the core starts", "tun", none, "spawn_singbox",
       "kill_xray stop_singbox build spawn_singbox kill_xray stop_singbox stop_singbox", true},
      {"tun: ended during the proof", "tun", none, "probe", tun_up + " kill_xray stop_singbox stop_singbox",
       true},
  };
  // The calls that count for the comparison; others are passed over. "restore" is listed although
  // no case expects it, so an attempt that restored a proxy it never switched on would fail.
  const std::set<std::string> watched{"kill_xray",     "stop_singbox", "build",    "spawn_xray",
                                      "spawn_singbox", "wait_ports",   "wait_tun", "probe",
                                      "pause",         "enable",       "restore"};
  nodes({"a"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.vpn_mode = c.mode;
    const auto cfg = dir.path() / (state.vpn_mode == "tun" ? "singbox_config.json" : "xray_config.json");
    // Removed before each case, since a file left by the previous one would make the check of
    // written meaningless.
    std::filesystem::remove_all(cfg);
    w.scripts.clear();
    w.busy_ports = false;
    w.enable_error.clear();
    state._failed_nodes.clear();
    d.lines.clear();
    c.setup(w, w.scripts["a"], cfg);
    {
      std::lock_guard l(w.m);
      w.calls.clear();
      // The call to stop at is named, and the latch armed, before the toggle; a fast worker could
      // otherwise be past the step already. An empty name goes with the cases that hold nothing.
      w.hold_at = c.hold ? c.hold : "";
    }
    if (c.hold) w.hold.arm();
    engine->_toggle();
    if (c.hold) {
      // From here until the release the worker stands inside the named call, so the teardown
      // surely falls into that step.
      ASSERT_TRUE(w.hold.wait_reached());
      engine->_teardown();  // e.g. a sign-out while the step runs
      w.hold.release();
    }
    settle();

    std::string seen;
    for (const auto& call : w.calls)
      if (watched.count(call)) seen += (seen.empty() ? "" : " ") + call;
    EXPECT_EQ(seen, c.calls);
    EXPECT_EQ(std::filesystem::is_regular_file(cfg), c.written);
    EXPECT_FALSE(w.xray_alive);
    EXPECT_FALSE(w.singbox_alive);
    EXPECT_FALSE(w.proxy_on);
    EXPECT_TRUE(idle());
    const auto lines = d.copy();
    ASSERT_FALSE(lines.empty());
    if (c.hold) {
      // An ended run says nothing and blames no node.
      for (const auto& l : lines) EXPECT_TRUE(l == "connecting" || l.rfind("progress", 0) == 0) << l;
      EXPECT_TRUE(state._failed_nodes.empty());
    } else {
      EXPECT_EQ(lines.back().rfind("abort ", 0), 0u) << lines.back();
    }
  }
}

// A refused proxy setting ends the run at the first candidate, while busy ports are tried again
// for each one, up to "progress 3/3 C". Neither marks a node.
TEST_F(ConnectTest, ProxyFailureStopsTheRunAndBusyPortsTryEveryCandidate) {
  nodes({"a", "b", "c"});
  state.auto_failover_mode = true;
  w.enable_error = "нет прав";
  engine->_toggle();
  settle();
  EXPECT_EQ(w.count("spawn_xray"), 1);  // no further candidate after the proxy failure
  EXPECT_TRUE(d.has("abort Нет доступа к настройкам прокси: нет прав"));

  w.enable_error.clear();
  w.busy_ports = true;
  d.lines.clear();
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Порты 41088/41089 заняты другой программой");
  EXPECT_TRUE(d.has("progress 3/3 C"));
  EXPECT_TRUE(state._failed_nodes.empty());
}

// The old worker's proof passes only after its run was torn down and a new one begun. It must
// notice this before the commit: one "connected 0", one "enable" and no abort line, although two
// runs were started.
TEST_F(ConnectTest, WorkerOvertakenByTeardownNeverCommits) {
  nodes({"a"});
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());
  engine->_teardown();  // e.g. a sign-out while the proof runs
  EXPECT_TRUE(idle());
  // The user starts a new run while the old worker is still blocked.
  engine->_start_connecting();
  w.probe_latch.release();
  settle();
  auto lines = d.copy();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "connected 0"), 1) << "only the new run connects";
  EXPECT_EQ(w.count("enable"), 1);
  EXPECT_TRUE(state.is_connected);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("abort", 0), std::string::npos) << l;
}

TEST_F(ConnectTest, UnexpectedFailureEndsTheRunWithTheFailureEvent) {
  nodes({"a", "b"});
  state.auto_node_mode = true;
  // The ranking throws inside the worker. The exception must become an abort line carrying its
  // text, and the flags must fall, or the engine would seem to be connecting for ever.
  w.rank_throws = true;
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Непредвиденная ошибка: список узлов изменился");
  EXPECT_TRUE(idle());
}

TEST_F(ConnectTest, InvalidActiveIndexIsReportedAtOnce) {
  nodes({"a"});
  // One node, index 4: the index is out of range and must be reported, not used on the list.
  state.active_server_idx = 4;
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Сервер не выбран");
  EXPECT_TRUE(idle());
}

TEST_F(ConnectTest, LostTunnelReconnectsOnceAndAnnouncesOneOfThree) {
  nodes({"a"});
  engine->_toggle();
  settle();
  ASSERT_TRUE(state.is_connected);
  // Two rounds show that a successful reconnect resets the count: the second loss is announced as
  // attempt 1 again, not 2.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    { std::ofstream(w.xray_log) << "started\nfailed to read: connection reset\n\n"; }
    // The log is complete before the core dies, because the monitor may look for the reason at
    // once. It quotes the last line that isn't blank, so neither "started" nor the empty line at
    // the end appears.
    w.xray_alive = false;  // the core dies
    ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
    EXPECT_TRUE(d.has("lost 1 failed to read: connection reset"));
    EXPECT_FALSE(w.proxy_on);
    ASSERT_EQ(w.timers.size(), 1u);
    EXPECT_EQ(w.timers[0].first, 2500);
    // Cleared so that the "connected 0" below can only come from the reconnect.
    d.lines.clear();
    fire_timers();
    settle();
    EXPECT_TRUE(d.has("connected 0"));
    EXPECT_EQ(state._reconnect_attempts, 0);
  }
  EXPECT_NE(app_log().find("Туннель потерян. failed to read: connection reset"), std::string::npos);
}

TEST_F(ConnectTest, LostTunnelWithoutReconnectOrWithTheGateClosed) {
  nodes({"a"});
  engine->_toggle();
  settle();
  // Changed while the session is up: the setting counts at the moment of the loss. The result is
  // attempt 0 and no timer.
  state.auto_reconnect_mode = false;
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
  EXPECT_TRUE(d.has("lost 0 "));
  EXPECT_TRUE(w.timers.empty());

  state.auto_reconnect_mode = true;
  engine->_toggle();
  settle();
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return w.timers.size() == 1; }));
  // The gate is checked again when the timer is due, not only when it was set.
  w.signed_in_ = false;  // signed out during the 2.5 s
  int spawns = w.count("spawn_xray");
  fire_timers();
  settle();
  EXPECT_EQ(w.count("spawn_xray"), spawns);
  EXPECT_TRUE(idle());
}

TEST_F(ConnectTest, DisconnectBeforeTheReconnectIsDueCancelsIt) {
  nodes({"a"});
  engine->_toggle();
  settle();
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return w.timers.size() == 1; }));
  engine->_toggle();  // the user connects at once, then changes their mind
  settle();
  ASSERT_TRUE(state.is_connected);
  engine->_toggle();
  // Counted after the user's own connect and disconnect, so a higher number later could only come
  // from the old timer.
  const int spawns = w.count("spawn_xray");
  fire_timers();
  settle();
  EXPECT_EQ(w.count("spawn_xray"), spawns);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(engine->reconnect_pending());

  // The same for a close while the reconnect is due.
  engine->_toggle();
  settle();
  w.xray_alive = false;
  ASSERT_TRUE(pump_until([&] { return engine->reconnect_pending(); }));
  engine->_finish_close();
  fire_timers();
  settle();
  // The one extra core belongs to the connect just above; the timer fired after the close adds
  // none.
  EXPECT_EQ(w.count("spawn_xray"), spawns + 1);
  EXPECT_FALSE(state._connecting);
}

TEST_F(ConnectTest, KillSwitchPutsTheProxyBackOnlyWhenOn) {
  nodes({"a"});
  engine->_toggle();
  settle();
  w.proxy_ours = false;  // another program switched it off
  ASSERT_TRUE(pump_until([&] { return w.proxy_ours.load(); }));
  EXPECT_GE(w.reapplies, 1);

  state.kill_switch_mode = false;
  // Lets a monitor pass that still saw the switch on finish before the count is read. The 150 ms
  // further down then cover several passes of 20 ms, enough for a wrong reapply to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int before = w.reapplies;
  w.proxy_ours = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(w.reapplies, before);
  engine->_toggle();  // disconnect still restores the backup
  EXPECT_EQ(w.restores, 1);
  EXPECT_TRUE(d.has("disconnected"));
  EXPECT_EQ(w.count("usage:disconnect"), 1);
  EXPECT_EQ(w.count("flush_dns"), 1);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(state._io_start.has_value());
}

// The session was built for the proxy, so it can't go on as TUN. The system proxy must still be
// given back, although the mode now says otherwise.
TEST_F(ConnectTest, ModeSwitchDuringSessionIsTreatedAsLoss) {
  nodes({"a"});
  engine->_toggle();
  settle();
  {
    std::lock_guard l(state._state_lock);
    state.vpn_mode = "tun";
  }
  ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
  EXPECT_FALSE(w.proxy_on);
}

// The repair ends the run while its proof is held. The worker wakes up later and must neither
// connect nor abort, or its line would follow the repair's message.
TEST_F(ConnectTest, RepairDuringRunEndsItSilently) {
  nodes({"a"});
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());
  engine->_repair_network();
  // Unlike a close, a repair leaves the program running and must not raise the closing event.
  EXPECT_FALSE(state._app_closing.is_set());
  w.probe_latch.release();
  settle();
  auto lines = d.copy();
  EXPECT_EQ(lines.back(), "toast Интернет восстановлен success 2400");
  EXPECT_TRUE(d.has("idle СЕТЬ ВОССТАНОВЛЕНА | Настройки прокси сброшены | success"));
  for (const auto& l : lines) {
    EXPECT_EQ(l.rfind("abort", 0), std::string::npos) << l;
    EXPECT_EQ(l.rfind("connected", 0), std::string::npos) << l;
  }
  EXPECT_FALSE(w.xray_alive);
  EXPECT_EQ(w.count("enable"), 0);
  EXPECT_EQ(w.restores, 1);  // the repair's own restore, whatever the state
  EXPECT_TRUE(idle());
}

// The close comes while the proof is held. Once released, the worker has to take its core down
// itself and must not go on to switch the proxy on.
TEST_F(ConnectTest, ClosingDuringRunLeavesNoCoreAndNoProxyChange) {
  nodes({"a"});
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());
  engine->_finish_close();
  w.probe_latch.release();
  settle();
  EXPECT_FALSE(w.xray_alive);
  EXPECT_EQ(w.count("enable"), 0);
  for (const auto& l : d.copy()) EXPECT_EQ(l.rfind("abort", 0), std::string::npos) << l;
  EXPECT_TRUE(idle());
}

TEST_F(ConnectTest, EventsStillQueuedWhenTheEngineGoesDoNothing) {
  nodes({"a"});
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());  // the progress event is queued by now
  // Released first, so the worker isn't left blocked in the proof while the engine is being
  // destroyed. The lines are cleared after that, and whatever the drain adds would come from an
  // event that outlived its engine.
  w.probe_latch.release();
  engine.reset();
  d.lines.clear();
  ui.drain(1024);  // the window's queue outlives the engine at close
  EXPECT_TRUE(d.copy().empty());
}

// The preconditions fail one after another: no core file, no administrator rights, then a more
// exact text for the missing right. Each ends the run before a core starts and marks no node,
// although failover is on.
TEST_F(ConnectTest, TunPreconditionsAndCommit) {
  nodes({"a", "b"});
  state.vpn_mode = "tun";
  state.auto_failover_mode = true;
  w.singbox_exists = false;
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Ядро sing-box не найдено в сборке");
  w.singbox_exists = true;
  w.admin = false;
  engine->_toggle();
  settle();
  EXPECT_EQ(
      d.copy().back(),
      "abort Нужны права администратора: перезапустите программу от имени админа или включите режим «Прокси» "
      "в разделе Защита");
  EXPECT_EQ(w.count("spawn_singbox"), 0);
  EXPECT_TRUE(state._failed_nodes.empty());
  {
    std::lock_guard l(w.m);
    w.right_text = "Нет права CAP_NET_ADMIN для TUN";
  }
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Нет права CAP_NET_ADMIN для TUN");
  EXPECT_EQ(w.count("spawn_singbox"), 0);
  // A core that carries the right itself needs none of the program's.
  w.core_right = true;
  engine->_toggle();
  settle();
  ASSERT_TRUE(state.is_connected);
  EXPECT_EQ(w.count("spawn_singbox"), 1);
  engine->_disconnect();
  settle();
  // Taken back so that the second half depends on the program's own rights again.
  w.core_right = false;

  w.admin = true;
  // Node a never brings its interface up, so the run moves on to b and the session is index 1 with
  // failover.
  w.scripts["a"].tun_up = false;
  w.scripts["a"].log_line = std::string(90, 'y');
  d.lines.clear();
  const int lookups = w.count("ip_lookup");
  engine->_toggle();
  settle();
  EXPECT_TRUE(d.has("connected 1 failover geo"));
  EXPECT_TRUE(state.is_failed(_server_key(state.servers[0])));
  EXPECT_FALSE(state._proxy_owned);
  EXPECT_EQ(w.count("enable"), 0);
  EXPECT_EQ(w.count("ip_lookup"), lookups);  // the proof already brought the address

  w.singbox_alive = false;  // the fake dies
  ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
  // The script of b has no log line, so the reason is the one left by a's attempt. All 90
  // characters are shown here, unlike in the abort text of the next test.
  EXPECT_TRUE(d.has("lost 1 " + std::string(90, 'y')));
  EXPECT_EQ(w.restores, 0);  // TUN never touches the system proxy
}

TEST_F(ConnectTest, TunFailureTexts) {
  nodes({"a"});
  state.vpn_mode = "tun";
  w.scripts["a"].tun_up = false;
  w.scripts["a"].log_line = std::string(90, 'z');
  engine->_toggle();
  settle();
  // The 90 characters of the log line are cut to 70 after the fixed beginning.
  EXPECT_EQ(d.copy().back(), "abort Туннель не поднялся: " + std::string(70, 'z'));
  // A fresh script: the interface comes up again, so the run gets as far as the proof.
  w.scripts["a"] = NodeScript{};
  w.scripts["a"].probe_failures = 4;  // two proofs of two requests each
  engine->_toggle();
  settle();
  EXPECT_EQ(d.copy().back(), "abort Туннель поднялся, но трафик не идёт — пробуем другой узел");
  EXPECT_FALSE(w.singbox_alive);
}

TEST_F(ConnectTest, AFailedRunAndATeardownRestoreTheOwnedProxyTheSameWay) {
  nodes({"a"});
  // Every restore fails in this test. Both ways of ending must log the failure and still give up
  // ownership of the proxy, so that later steps don't take it for theirs.
  w.restore_error = "Отказано в доступе.";
  // A run that fails after its proxy commit ends through the abort, which must undo the commit.
  ConnectOptions o;
  o.xray_config = dir.path() / "xray_config.json";
  o.xray_log = w.xray_log;
  o.singbox_log = w.singbox_log;
  o.monitor_interval = 0.02;
  // Throws once the proxy is already on, the one point where a failing run has a system setting to
  // undo.
  o.on_stage = [](const std::string& stage) {
    if (stage == "commit") throw std::runtime_error("сбой после включения прокси");
  };
  // The assignment builds the new engine first and destroys the old one afterwards, so the closing
  // event is raised last and has to be cleared below.
  engine = std::make_unique<ConnectEngine>(state, ui, d, d, w, ConnectPorts{w, w, w, w, w, w, w, w}, o);
  state._app_closing.clear();  // raised by the engine replaced
  engine->_toggle();
  settle();
  // The abort shows the error that ended the run; the failed restore appears only in the log.
  EXPECT_EQ(d.copy().back(), "abort Непредвиденная ошибка: сбой после включения прокси");
  EXPECT_EQ(w.restores, 1);
  EXPECT_FALSE(state._proxy_owned.load());
  EXPECT_FALSE(state.is_connected.load());
  EXPECT_NE(app_log().find("] Сбой восстановления прокси: Отказано в доступе.\n"), std::string::npos)
      << app_log();

  o.on_stage = nullptr;
  engine = std::make_unique<ConnectEngine>(state, ui, d, d, w, ConnectPorts{w, w, w, w, w, w, w, w}, o);
  state._app_closing.clear();
  // The same sentence is in the log from the first half, so the search below starts at this
  // position.
  const auto logged = app_log().size();
  engine->_toggle();
  settle();
  ASSERT_TRUE(state._proxy_owned.load());
  engine->_disconnect();
  EXPECT_EQ(w.restores, 2);
  EXPECT_FALSE(state._proxy_owned.load());
  EXPECT_NE(app_log().find("] Сбой восстановления прокси: Отказано в доступе.\n", logged), std::string::npos);
}

// The cleanup doesn't give up ownership, so each of the first two calls restores. The teardown
// restores a third time and drops it, and the last cleanup finds nothing to do: three in all.
TEST_F(ConnectTest, EmergencyCleanupRestoresOwnedProxyAndIsRepeatable) {
  nodes({"a"});
  engine->_toggle();
  settle();
  engine->_emergency_cleanup();
  engine->_emergency_cleanup();
  EXPECT_EQ(w.restores, 2);
  EXPECT_FALSE(w.xray_alive);
  engine->_teardown();  // still owned: the teardown restores once more, then nothing is left
  engine->_emergency_cleanup();
  EXPECT_EQ(w.restores, 3);
}

// A connected tunnel proved again: on its period and at once when asked (a network change, a
// resume), two failures in a row being a loss.
class SupervisionTest : public ConnectTest {
 protected:
  // Sets how many of the node's coming probes fail, replacing what was left: 0 makes it healthy
  // again, 1000 keeps it dead for the whole test. Locked because proofs run on an engine thread.
  void fail_next_proofs(const std::string& node, int n) {
    std::lock_guard l(w.m);
    w.scripts[node].probe_failures = n;
  }
  // A display line that begins with prefix (the TUN mode's lines end with its location).
  bool shown(const std::string& prefix) {
    auto lines = d.copy();
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Asks for a proof and waits until it has been run and its answer handled.
  void prove_now() {
    const int before = w.probes_run.load();
    engine->request_proof();
    ASSERT_TRUE(pump_until([&] { return w.probes_run.load() > before; }));
    // The count only tells that the probe was run. The pause gives the engine time to act on the
    // answer, and the drain shows what it posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ui.drain();
  }
};

TEST_F(SupervisionTest, TwoFailedProofsInARowAreALossAndOneIsNot) {
  rebuild_with_proof_interval(3600);  // only the requests below prove
  nodes({"a"});
  engine->_toggle();
  settle();
  ASSERT_TRUE(state.is_connected);
  // The connect run proves the node too, so later counts are measured from here.
  const int after_connect = w.probes_run.load();
  prove_now();
  EXPECT_EQ(w.probes_run.load(), after_connect + 1) << "a request proves once, at once";

  // fail, pass, fail: never two in a row.
  for (bool fails : {true, false, true}) {
    if (fails) fail_next_proofs("a", 1);
    prove_now();
    EXPECT_TRUE(state.is_connected);
  }
  { std::ofstream(w.xray_log) << "proxy/vmess: dial tcp: i/o timeout\n"; }
  // The loop ended with a failure, so this one is the second in a row and the session must end.
  fail_next_proofs("a", 1);
  prove_now();
  ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
  EXPECT_TRUE(d.has("lost 1 proxy/vmess: dial tcp: i/o timeout"));
  EXPECT_FALSE(w.proxy_on);
  EXPECT_FALSE(w.xray_alive);
  EXPECT_NE(app_log().find("Туннель потерян. proxy/vmess: dial tcp: i/o timeout"), std::string::npos);
  ASSERT_EQ(w.timers.size(), 1u);
  EXPECT_EQ(w.timers[0].first, 2500);
}

// One failure is confirmed long before the period ends, and a passing confirmation keeps the session.
TEST_F(SupervisionTest, AFailedProofIsConfirmedSoonerThanThePeriod) {
  rebuild_with_proof_interval(3600, 0.2);
  nodes({"a"});
  engine->_toggle();
  settle();
  fail_next_proofs("a", 1);
  prove_now();
  // prove_now() waits about 30 ms after the probe and the confirmation comes after 200 ms, so it
  // is normally not yet counted here.
  const int after_failure = w.probes_run.load();
  ASSERT_TRUE(pump_until([&] { return w.probes_run.load() > after_failure; }));  // by itself
  // Twice the retry interval: if the engine kept that pace after a pass, a further proof would
  // show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ui.drain();
  EXPECT_TRUE(state.is_connected);
  EXPECT_EQ(w.probes_run.load(), after_failure + 1) << "after a pass the period holds again";

  // The requested proof takes the first failure and the automatic confirmation the second, so one
  // request is enough for a loss.
  fail_next_proofs("a", 2);
  prove_now();
  ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
}

// The period alone finds a node that went away, in both modes; the reconnect fails over.
TEST_F(SupervisionTest, PeriodicProofsFindADeadNodeAndTheReconnectFailsOver) {
  rebuild_with_proof_interval(0.5);
  nodes({"a", "b"});
  state.auto_failover_mode = true;
  for (const char* mode : {"proxy", "tun"}) {
    SCOPED_TRACE(mode);
    state.vpn_mode = mode;
    // The previous round ended on node b, which failover made active; each mode has to start from
    // a.
    state.active_server_idx = 0;
    state._reconnect_attempts = 0;
    d.lines.clear();
    w.timers.clear();
    // The previous round left a with many failures still to come.
    fail_next_proofs("a", 0);
    engine->_toggle();
    settle();
    ASSERT_TRUE(shown("connected 0")) << testing::PrintToString(d.copy());
    fail_next_proofs("a", 1000);  // the node is gone for good
    ASSERT_TRUE(pump_until([&] { return !state.is_connected; }));
    EXPECT_TRUE(shown("lost 1"));
    ASSERT_EQ(w.timers.size(), 1u);
    // The reconnect tries a first, which is still dead, and then b, hence "connected 1 failover".
    fire_timers();
    settle();
    EXPECT_TRUE(shown("connected 1 failover")) << testing::PrintToString(d.copy());
    EXPECT_TRUE(state.is_connected);
    // Ended before the mode changes for the next round, since a change during a session counts as
    // a loss.
    engine->_disconnect();
  }
}

// A proof under way when the session ends is abandoned, and the next run waits for it: its core
// never meets the old session's proof.
TEST_F(SupervisionTest, AProofInFlightAtTheEndIsAbandonedAndNeverOverlapsTheNextRun) {
  rebuild_with_proof_interval(3600);
  nodes({"a"});
  engine->_toggle();
  settle();
  // The first failure is used up here and the second belongs to the proof held below. Its answer
  // would mean a loss if it still counted after the disconnect.
  fail_next_proofs("a", 2);
  prove_now();  // one failure
  ASSERT_TRUE(state.is_connected);
  w.probe_latch.arm();
  engine->request_proof();
  ASSERT_TRUE(w.probe_latch.wait_reached());  // the second failing proof is under way
  engine->_disconnect();
  const int spawns = w.count("spawn_xray");
  engine->_toggle();  // the user connects again at once
  // Time enough for a run that doesn't wait to start its core.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(w.count("spawn_xray"), spawns) << "the new run started while the old proof ran";
  w.probe_latch.release();
  settle();
  EXPECT_TRUE(state.is_connected);
  EXPECT_EQ(w.count("spawn_xray"), spawns + 1);
  for (const auto& l : d.copy()) EXPECT_NE(l.rfind("lost", 0), 0u) << l;
  EXPECT_EQ(app_log().find("Туннель потерян."), std::string::npos);
}

// While no session is up a request proves nothing, and it is not saved up for the next session.
TEST_F(SupervisionTest, RequestsWhileIdleOrConnectingProveNothing) {
  rebuild_with_proof_interval(3600);
  nodes({"a"});
  engine->request_proof();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(w.probes_run.load(), 0);
  w.probe_latch.arm();
  engine->_toggle();
  ASSERT_TRUE(w.probe_latch.wait_reached());  // the connect run's own proof
  // Asked for while the run is still connecting. The 100 ms after the connect would let a request
  // that had been kept show itself as a second probe.
  engine->request_proof();
  w.probe_latch.release();
  settle();
  ASSERT_TRUE(state.is_connected);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(w.probes_run.load(), 1) << "only the connect run proved";
}

// The reconnect after a loss failed while the network was away: the network's return starts a
// run again, unless the user has ended things meanwhile or wants no automatic reconnect.
TEST_F(SupervisionTest, ANetworkChangeAfterAnUnrecoveredLossConnectsAgain) {
  rebuild_with_proof_interval(3600);
  nodes({"a"});
  // What happens between the failed reconnect and the network's return, and whether a new run is
  // expected then.
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    bool reconnects;
  };
  const Case cases[] = {
      {"network back", [] {}, true},
      {"the user disconnected", [&] { engine->_disconnect(); }, false},
      {"auto-reconnect off", [&] { state.auto_reconnect_mode = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case switches this off, so it is set for every case before the session starts.
    state.auto_reconnect_mode = true;
    engine->_toggle();
    settle();
    ASSERT_TRUE(state.is_connected);
    fail_next_proofs("a", 1000);  // the network is gone: every proof fails
    // Two requested proofs, both failing, make the loss that sets the reconnect timer.
    prove_now();
    prove_now();
    ASSERT_TRUE(pump_until([&] { return w.timers.size() == 1; }));
    fire_timers();  // the reconnect runs into the dead network and fails
    settle();
    ASSERT_FALSE(state.is_connected);
    ASSERT_TRUE(shown("abort"));
    fail_next_proofs("a", 0);  // the network is back
    c.meanwhile();
    // Counted after the failed reconnect, so only a run started by the requests below can raise
    // it. The two requests together must give one run, not two.
    const int spawns = w.count("spawn_xray");
    engine->request_proof();
    engine->request_proof();  // a burst of changes
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    settle();
    EXPECT_EQ(state.is_connected.load(), c.reconnects);
    EXPECT_EQ(w.count("spawn_xray"), spawns + (c.reconnects ? 1 : 0));
    // The next case begins with a toggle, which would disconnect a session left up instead of
    // starting one.
    if (state.is_connected) engine->_disconnect();
    d.lines.clear();
  }
}

}  // namespace
}  // namespace korvi::test
