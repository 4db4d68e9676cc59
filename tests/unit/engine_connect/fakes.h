/*
 * Plays the engine's surroundings in memory, so a test can run connection attempts without real
 * processes, proxy settings or clocks. A test fills in a script per node name; building a
 * configuration makes that node current, and the later spawn, wait and probe calls answer from its
 * script. Steps are noted by name in call order, and latches can stop the worker inside a step
 * while the test looks at the state or changes it. On the other side, connection events and shell
 * calls are turned into text lines that a test can compare.
 */
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/log.h"
#include "engine/connect_engine.h"
#include "nodes/server_node.h"
#include "test_support/tone_name.h"

namespace korvi::test {

using namespace korvi::engine;

// What one node does when it is tried; keyed by the node's name.
struct NodeScript {
  // When set, the build returns no configuration and this text as the error.
  std::string config_error;
  // Read by both spawns, so a node that has it can start neither core.
  std::string spawn_error;
  bool ports_up = true;
  std::string log_line;    // written to the core log when the ports do not come up
  int probe_failures = 0;  // proofs that fail before one succeeds (2 or more: the node fails)
  std::optional<app::json> geo;
  bool tun_up = true;
};

// One gate that a test opens to let a blocked step go on.
struct Latch {
  // Guards the three flags; pass() gives it up while it waits, which lets release() get in.
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, reached = false, open = false;
  // Clears what an earlier round left behind, so a release() made before arm() does not count,
  // while one made after it lets the next pass() straight through.
  void arm() {
    std::lock_guard l(m);
    armed = true;
    reached = open = false;
  }
  // Goes straight through unless armed. It disarms itself on the way out, so one arm() stops one
  // arrival; a second stop needs another arm().
  void pass() {
    std::unique_lock l(m);
    if (!armed) return;
    reached = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
    armed = false;
  }
  // False means that nobody arrived within five seconds, so a stuck test fails instead of hanging.
  // Stays true after the step has gone on, until the next arm().
  bool wait_reached() {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return reached; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

struct World : CoreControl,
               ConfigBuilders,
               TunnelProbes,
               ProxyGuard,
               NodeRanking,
               SystemInfo,
               SessionServices,
               UiTimers,
               AccountGate {
  // Guards scripts, current, calls, right_text and timers. It is not recursive: a method that
  // calls note() or script() must do so before taking it.
  std::mutex m;
  // A node without an entry gets the defaults on first use: it starts, opens its ports and passes
  // its first probe.
  std::map<std::string, NodeScript> scripts;
  std::string current;  // name of the node whose configuration was built last
  std::vector<std::string> calls;
  std::atomic<bool> xray_alive{false}, singbox_alive{false};
  std::atomic<bool> busy_ports{false}, singbox_exists{true}, admin{true};
  std::atomic<bool> core_right{false};    // the TUN core's own file capability
  std::optional<std::string> right_text;  // the system's own words for the missing right
  std::atomic<bool> proxy_on{false}, proxy_ours{false};
  std::atomic<int> restores{0}, reapplies{0}, probes_run{0};
  std::string enable_error, restore_error;
  std::vector<int> rank;
  bool rank_throws = false;
  std::filesystem::path xray_log, singbox_log;
  Latch probe_latch;
  // The worker waits in the call named here (noted, not yet done) until the test releases it.
  std::string hold_at;
  // Needs both hold_at and arm(): with only the name set, the call is noted and goes on.
  Latch hold;
  bool signed_in_ = true, banned_ = false;
  std::vector<std::pair<int, std::function<void()>>> timers;

  // The latch is passed after m is let go; otherwise count() and the other locked calls would
  // block for as long as the worker is held.
  void note(const std::string& c) {
    bool held = false;
    {
      std::lock_guard l(m);
      calls.push_back(c);
      held = c == hold_at;
    }
    if (held) hold.pass();
  }
  int count(const std::string& c) {
    std::lock_guard l(m);
    return static_cast<int>(std::count(calls.begin(), calls.end(), c));
  }
  // Returns a copy, so callers read it without the lock; changes to it do not reach scripts.
  NodeScript script() {
    std::lock_guard l(m);
    return scripts[current];
  }

  // CoreControl
  void _kill_xray() override {
    note("kill_xray");
    xray_alive = false;
  }
  bool _ports_busy() override { return busy_ports.load(); }
  // A node whose ports stay down still spawns with success: the process starts, may leave its log
  // line and is dead on return. The failure then shows in _wait_for_ports().
  StepResult _spawn_xray() override {
    note("spawn_xray");
    auto s = script();
    if (!s.spawn_error.empty()) return StepResult::failure(s.spawn_error);
    xray_alive = true;
    if (!s.ports_up) {
      // Opening the stream replaces the old log. With no log_line the file is not touched, so an
      // earlier node's text stays in it.
      if (!s.log_line.empty()) std::ofstream(xray_log) << "starting\n" << s.log_line << "\n\n";
      xray_alive = false;
    }
    return {};
  }
  bool _wait_for_ports(double) override {
    note("wait_ports");
    return script().ports_up;
  }
  StepResult _spawn_singbox() override {
    note("spawn_singbox");
    auto s = script();
    if (!s.spawn_error.empty()) return StepResult::failure(s.spawn_error);
    // Stays true even when the tunnel does not come up, unlike the other core, which dies when its
    // ports fail.
    singbox_alive = true;
    if (!s.tun_up) std::ofstream(singbox_log) << s.log_line << "\n";
    return {};
  }
  void _stop_singbox() override {
    note("stop_singbox");
    singbox_alive = false;
  }
  bool singbox_exe_exists() override { return singbox_exists.load(); }
  bool singbox_holds_right() override { return core_right.load(); }
  std::optional<std::string> tun_right_text() override {
    std::lock_guard l(m);
    return right_text;
  }
  bool xray_running() override { return xray_alive.load(); }
  bool singbox_running() override { return singbox_alive.load(); }
  void kill_orphans_at_start() override { note("orphans"); }

  // ConfigBuilders
  BuiltConfig build_xray_config(const nodes::ServerNode& node, bool, bool, bool) override {
    note("build");
    {
      std::lock_guard l(m);
      // Set before script() is read, so the answer is this node's own, and set even when the build
      // then fails.
      current = nodes::field(node, "name");
    }
    auto s = script();
    if (!s.config_error.empty()) return {std::nullopt, s.config_error};
    return {app::json{{"node", nodes::field(node, "name")}}.dump(), {}};
  }
  BuiltConfig build_singbox_config(const nodes::ServerNode& node) override {
    // Also noted as "build", so count("build") adds up both kinds.
    return build_xray_config(node, true, true, true);
  }

  // TunnelProbes
  ProbeOutcome _probe_tunnel() override {
    note("probe");
    // Held here, the probe is already in calls but not yet in probes_run, and no failure has been
    // used up.
    probe_latch.pass();
    int n = ++probes_run;
    auto s = script();
    std::lock_guard l(m);
    // A reference into the map, not the copy in s, so the countdown lasts between calls. With
    // probe_failures = 1 the first call fails and the second succeeds; building the node again
    // does not refill it.
    auto& left = scripts[current].probe_failures;
    (void)n;
    if (left > 0) {
      --left;
      return {false, std::nullopt};
    }
    return {true, s.geo};
  }
  bool _is_admin() override { return admin.load(); }
  bool _wait_tun(double) override {
    note("wait_tun");
    // Also false if the core was stopped after its spawn.
    return script().tun_up && singbox_alive.load();
  }
  std::optional<app::json> _probe_tun() override {
    // Shares the "probe" note, the latch and the failure countdown with the proxy mode's probe.
    ProbeOutcome p = _probe_tunnel();
    if (!p.ok) return std::nullopt;
    // Without a scripted geo a success still carries a reply, since an empty optional means
    // failure here.
    return p.geo ? p.geo : app::json{{"status", "success"}, {"query", "10.0.0.1"}, {"country", "Тест"}};
  }

  // ProxyGuard
  StepResult enable() override {
    note("enable");
    // A failure leaves both flags as they were.
    if (!enable_error.empty()) return StepResult::failure(enable_error);
    proxy_on = proxy_ours = true;
    return {};
  }
  StepResult restore() override {
    note("restore");
    // Counts attempts, so a restore that fails is included.
    ++restores;
    if (!restore_error.empty()) return StepResult::failure(restore_error);
    proxy_on = proxy_ours = false;
    return {};
  }
  bool is_ours() override { return proxy_ours.load(); }
  StepResult apply_ours() override {
    // Counted here and not noted in calls; proxy_on is left alone.
    ++reapplies;
    proxy_ours = true;
    return {};
  }
  void notify() override {}
  std::pair<bool, std::string> heal_on_startup() override { return {false, {}}; }

  // NodeRanking
  std::vector<int> _rank_nodes(const std::vector<nodes::ServerNode>&,
                               const std::map<std::string, std::optional<int>>&) override {
    if (rank_throws) throw std::runtime_error("список узлов изменился");
    return rank;
  }

  // SystemInfo
  std::optional<nodes::IoTotals> io_totals() override { return nodes::IoTotals{100, 50}; }
  void flush_dns() override { note("flush_dns"); }
  // The clock stands still: time measured with it is always zero.
  double now() override { return 1000.0; }
  // Returns at once instead of sleeping; true means that closing was set.
  bool pause(const app::Event& closing, double) override {
    note("pause");
    return closing.is_set();
  }

  // SessionServices
  void _update_my_real_ip_async() override { note("ip_lookup"); }
  void _measure_active_async() override { note("measure"); }
  void post_usage_event(const std::string& e) override { note("usage:" + e); }

  // UiTimers
  TimerId after(int ms, std::function<void()> cb) override {
    std::lock_guard l(m);
    timers.emplace_back(ms, std::move(cb));
    // Ids start at 1: the first timer gets 1 and sits at index 0. Nothing here runs a callback;
    // the test takes it from timers and calls it.
    return timers.size();
  }
  void cancel(TimerId id) override {
    std::lock_guard l(m);
    // Empties the callback but keeps the entry, because erasing it would shift the ids of later
    // timers. Id 0 and unknown ids are ignored. Calling an emptied callback throws, so check it
    // first.
    if (id >= 1 && id <= timers.size()) timers[id - 1].second = nullptr;
  }

  // AccountGate
  bool signed_in() override { return signed_in_; }
  bool banned() override { return banned_; }
};

// Records every display and shell call as one line.
struct RecordingDisplay : ConnectionView, app::ShellDisplay {
  // Guards lines and states; show() lets go of it before add() takes it again.
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<ConnectionState> states;  // of every event shown
  void add(std::string s) {
    std::lock_guard l(m);
    lines.push_back(std::move(s));
  }
  // A snapshot, so has() can search while another thread goes on adding.
  std::vector<std::string> copy() {
    std::lock_guard l(m);
    return lines;
  }
  // Matches whole lines, not parts of them.
  bool has(const std::string& s) {
    auto c = copy();
    return std::find(c.begin(), c.end(), s) != c.end();
  }
  void show(const ConnectionEvent& event) override {
    {
      std::lock_guard l(m);
      states.push_back(event.state);
    }
    const ConnectionChange& c = event.change;
    if (std::holds_alternative<Connecting>(c)) {
      add("connecting");
    } else if (auto* p = std::get_if<TryProgress>(&c)) {
      add("progress " + std::to_string(p->attempt) + "/" + std::to_string(p->total) + " " + p->label);
    } else if (auto* k = std::get_if<Connected>(&c)) {
      // For example, index 2 after a failover with geo gives "connected 2 failover geo".
      add("connected " + std::to_string(k->index) + (k->failover ? " failover" : "") +
          (k->geo ? " geo" : ""));
    } else if (auto* f = std::get_if<ConnectFailed>(&c)) {
      add("abort " + f->error);
    } else if (std::holds_alternative<Disconnected>(c)) {
      add("disconnected");
    } else if (auto* l = std::get_if<TunnelLost>(&c)) {
      // For example, "lost 1 held tail" with traffic held and "lost 1 tail" without.
      add("lost " + std::to_string(l->reconnect_attempt) + (l->traffic_held ? " held " : " ") + l->log_tail);
    } else if (auto* r = std::get_if<AtRest>(&c)) {
      add("idle " + r->title + " | " + r->subtitle + " | " + app::tone_name(r->tone));
    }
  }
  void _refresh_active_server_info() override { add("active_info"); }
  void _refresh_diagnostics() override {}
  void _render_server_list() override {}
  void switch_page(app::Page p) override {
    // A page other than account is written as "home".
    add(std::string("page ") + (p == app::Page::account ? "account" : "home"));
  }
  void focus_login() override { add("focus_login"); }
  void toast(const std::string& text, app::Tone tone, int ms) override {
    add("toast " + text + " " + app::tone_name(tone) + " " + std::to_string(ms));
  }
};

}  // namespace korvi::test
