// Times each step of a proxy-mode connect on the real pieces: the core (v2ray through the xray
// shim), the probes, the system proxy guard (file store) and the UI queue. Everything but the
// core's own start-up (spawn to ports up) is the program's share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <variant>

#include "app/environment.h"
#include "engine/connect_adapters.h"
#include "engine/connect_engine.h"
#include "engine/core_processes.h"
#include "engine/loop_timers.h"
#include "engine/probes.h"
#include "engine/quiet_displays.h"
#include "platform/detached_process.h"
#include "platform/net_interfaces.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy/proxy_watcher.h"
#include "test_support/v2ray_node.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvi;
using korvi::app::UiQueue, korvi::app::data_file, korvi::app::json, korvi::app::set_data_dir,
    korvi::app::set_resource_base;
using korvi::nodes::AppState, korvi::nodes::ServerNode;
using korvi::sysproxy::ProxySettings, korvi::sysproxy::ProxyWatcher, korvi::sysproxy::open_proxy_store;
using namespace korvi::engine;

// Time points of one connect, by stage name. Marking a name again overwrites its time, and ms()
// reads through at(), which throws std::out_of_range for a name that was not marked, so both
// stages of a pair must have been reached.
struct Marks {
  std::map<std::string, Clock::time_point> at;
  void mark(const std::string& s) { at[s] = Clock::now(); }
  double ms(const std::string& a, const std::string& b) const {
    return std::chrono::duration<double, std::milli>(at.at(b) - at.at(a)).count();
  }
};

// The proof split in two: the SOCKS handshake through the core, then the whole proof with the
// location lookup (whose own SOCKS step is the same loopback handshake again).
class SplitProbes final : public TunnelProbes {
 public:
  // Keeps references only, so the real probes and the marks must outlive it; the benchmark
  // declares both before it.
  SplitProbes(Probes& p, Marks& m) : p_(p), m_(m) {}
  ProbeOutcome _probe_tunnel() override {
    auto t0 = Clock::now();
    // The result is dropped: this call is made to be timed, and the outcome handed back comes from
    // the full proof below.
    p_._probe_socks();
    socks_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    m_.mark("socks");
    ProbeOutcome out = p_._probe_tunnel();
    m_.mark("location");
    return out;
  }
  // The remaining probes go straight to the real ones and get no mark of their own.
  bool _is_admin() override { return p_._is_admin(); }
  bool _wait_tun(double t) override { return p_._wait_tun(t); }
  std::optional<json> _probe_tun() override { return p_._probe_tun(); }
  // Length of the added handshake in the latest proof, overwritten by each connect; the timeline
  // needs it to take the extra step off again.
  double socks_ms = 0;

 private:
  Probes& p_;
  Marks& m_;
};

// The benchmark's state holds a single server, so index 0 is the whole order.
struct NoRanking final : NodeRanking {
  std::vector<int> _rank_nodes(const std::vector<ServerNode>&,
                               const std::map<std::string, std::optional<int>>&) override {
    return {0};
  }
};
struct OpenGate final : AccountGate {
  bool signed_in() override { return true; }
  bool banned() override { return false; }
};
struct TimingDisplay final : QuietDisplays {
  // Has to be set before the engine can report anything, as show() writes through it on the first
  // Connected event.
  Marks* marks = nullptr;
  bool connected = false;
  void show(const ConnectionEvent& event) override {
    // Just the two events that end a connect matter here: either one lets the benchmark's wait
    // loop stop, and the others are ignored.
    if (std::holds_alternative<Connected>(event.change)) {
      marks->mark("connected");
      connected = true;
    } else if (auto* failed = std::get_if<ConnectFailed>(&event.change)) {
      error = failed->error;
    }
  }
  std::string error;
};

void BM_ConnectTimeline(benchmark::State& st) {
  if (!test::v2ray_available()) {
    st.SkipWithError("v2ray is not installed");
    return;
  }
  // Declared first and so destroyed last, after the engine and the cores have gone. It must become
  // the data directory before the data_file() calls below build the config and log paths.
  test::TempDir dir;
  set_data_dir(dir.path());
  set_resource_base(KORVI_XRAY_SHIM_DIR);
  const std::string answer =
      R"({"status":"success","query":"127.0.0.1","country":"Тест","countryCode":"RU"})";
  test::HttpServer ipapi(answer);
  test::V2rayNode node;
  test::V2rayNodeOptions opt;
  opt.kind = test::NodeKind::vmess;
  // The redirect, the lookup address and the probe target all carry this server's port, so it has
  // to be listening before the node and the settings are made.
  opt.redirect = "127.0.0.1:" + std::to_string(ipapi.port());
  if (!node.start(opt)) {
    st.SkipWithError(node.error().c_str());
    return;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(ipapi.port());
  json settings = {
      {"ipapi_base", base},
      {"probe_urls", json::array({base + "/json/?lang=ru", base + "/generate_204", base + "/", base})},
      {"socks_probe_targets", json::array({"127.0.0.1:" + std::to_string(ipapi.port())})}};

  AppState state;
  state.servers = {node.node()};
  state.vpn_mode = "proxy";
  // With one server and both automatic modes off, the timeline covers a plain connect to that
  // server.
  state.auto_node_mode = false;
  state.auto_failover_mode = false;
  UiQueue ui;
  Marks marks;
  CoreProcesses cores(state, CorePlatform::real());
  Probes real_probes(state, ProbePlatform::real(), Endpoints::from_settings(settings));
  SplitProbes probes(real_probes, marks);
  std::string error;
  auto store = open_proxy_store("file", &error);
  ProxySettings proxy(*store);
  ProxyWatcher watcher(platform::default_detached_launcher());
  WatchedProxyGuard guard(proxy, watcher, {});
  RealConfigBuilders configs;
  NoRanking ranking;
  RealSystemInfo system(platform::default_net_interfaces(), [] {});
  CallbackServices services;
  LoopTimers timers;
  OpenGate gate;
  TimingDisplay display;
  display.marks = &marks;
  ConnectOptions options;
  options.xray_config = data_file("xray_config.json");
  options.singbox_config = data_file("singbox_config.json");
  options.xray_log = data_file("xray.log");
  options.singbox_log = data_file("singbox.log");
  // The sums below need "swept", "spawn", "ports" and "commit" from this callback; "socks" and
  // "location" come from the split probes, and "connected" from the display.
  options.on_stage = [&](const std::string& s) { marks.mark(s); };
  // Built last from the objects above; locals are destroyed in reverse order, so the engine goes
  // before anything it was given.
  ConnectEngine engine(state, ui, display, display, gate,
                       ConnectPorts{cores, configs, probes, guard, ranking, system, services, timers},
                       options);

  std::map<std::string, double> sum;
  int runs = 0;
  for (auto _ : st) {
    // Without this a stage missed in this run would silently be measured with the time of the run
    // before.
    marks.at.clear();
    display.connected = false;
    auto start = Clock::now();
    marks.mark("start");
    engine._toggle();
    // This thread has to drain the UI queue itself, as no event loop runs here. The short sleep
    // keeps it from spinning, at the price of noticing the end of a connect up to about 200 µs
    // late.
    while (!display.connected && display.error.empty()) {
      ui.drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!display.error.empty()) {
      st.SkipWithError(display.error.c_str());
      break;
    }
    // The extra handshake is taken off the whole. If "connected" comes 150 ms after the start and
    // the added SOCKS step took 10 ms, the total is 140 ms.
    auto total =
        std::chrono::duration<double, std::milli>(marks.at["connected"] - start).count() - probes.socks_ms;
    st.SetIterationTime(total / 1000.0);
    sum["0a start->swept (stop, orphan sweep)"] += marks.ms("start", "swept");
    sum["0b swept->spawn (ports test, config)"] += marks.ms("swept", "spawn");
    sum["1 spawn->ports (core start-up)"] += marks.ms("spawn", "ports");
    sum["2 SOCKS proof"] += probes.socks_ms;
    // The full proof repeats the handshake, so one is subtracted: 30 ms between the two marks with
    // a 10 ms handshake leaves 20 ms for the location.
    sum["3 location"] += marks.ms("socks", "location") - probes.socks_ms;
    sum["4 proxy switch+commit"] += marks.ms("location", "commit");
    sum["5 commit->connected event"] += marks.ms("commit", "connected");
    sum["total"] += total;
    sum["program share"] += total - marks.ms("spawn", "ports");
    ++runs;
    // Comes after SetIterationTime, so the teardown is not part of the reported time.
    engine._disconnect();
    ui.drain();
  }
  // Sums become means over the completed runs; a failed run leaves the loop before it is added or
  // counted.
  for (auto& [k, v] : sum) st.counters[k + " ms"] = v / std::max(runs, 1);
}
// Manual time makes the library report the corrected total set in the loop instead of its own
// clock, which would include the disconnect.
BENCHMARK(BM_ConnectTimeline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
