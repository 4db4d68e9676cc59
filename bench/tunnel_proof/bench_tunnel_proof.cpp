// What proving the path costs on a working node: the SOCKS handshake alone (what a core's
// "succeeded" gives) against the whole proof with the far end's answer to a ClientHello; and the
// real delay of a hundred loopback nodes, eight cores at a time.
#include <benchmark/benchmark.h>

#include <fstream>

#include "app/atomic_file.h"
#include "engine/probes.h"
#include "engine/real_delay.h"
#include "test_support/probe_targets.h"
#include "test_support/v2ray_node.h"

namespace {

using namespace korvi;
using korvi::app::json;
using korvi::nodes::AppState, korvi::nodes::ServerNode;
using namespace korvi::engine;

const std::filesystem::path kXray = std::filesystem::path(KORVI_XRAY_SHIM_DIR) / "xray";

struct World {
  test::ProbeTargetPeer far_end;
  test::V2rayNode node;
  test::TempDir dir;
  test::ChildProcess core;
  int socks_port = 0;
  Endpoints endpoints;
  bool ok = false;

  World() {
    test::V2rayNodeOptions opt;
    opt.kind = test::NodeKind::vless;
    if (!far_end.ok() || !node.start(opt)) return;
    socks_port = test::free_loopback_port();
    auto config = xray_config_on_port(node.node(), socks_port);
    if (!config) return;
    std::ofstream(dir.path() / "core.json") << *config;
    if (!core.start({kXray.string(), "run", "-c", (dir.path() / "core.json").string()},
                    dir.path() / "core.log") ||
        !test::wait_for_port(socks_port, std::chrono::seconds(10), &core))
      return;
    endpoints = Endpoints::from_settings(
        json{{"socks_probe_targets", {"127.0.0.1:" + std::to_string(far_end.port())}}});
    ok = true;
  }
};

World& world() {
  static World w;
  return w;
}

// The handshake alone: greeting, CONNECT and the core's reply.
void BM_SocksHandshakeOnly(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no v2ray node");
  auto& net = platform::default_tcp_connector();
  const std::string connect = std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) +
                              static_cast<char>(w.far_end.port() >> 8) +
                              static_cast<char>(w.far_end.port() & 0xFF);
  for (auto _ : state) {
    auto c = net.open("127.0.0.1", w.socks_port, 2.0);
    c->set_timeout(2.0);
    c->send_all(std::string("\x05\x01\x00", 3));
    c->recv_some(2);
    c->send_all(connect);
    auto reply = c->recv_some(10);
    if (!reply || reply->size() < 2) state.SkipWithError("no reply");
  }
}
BENCHMARK(BM_SocksHandshakeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The proof as the connect runs it: through the node to the far end and its first answer byte.
void BM_ProofWithFarEndAnswer(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no v2ray node");
  AppState app;
  Probes probes(app, ProbePlatform::real(), w.endpoints);
  probes.set_socks_port(w.socks_port);
  for (auto _ : state)
    if (!probes._probe_socks()) state.SkipWithError("the proof failed");
}
BENCHMARK(BM_ProofWithFarEndAnswer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A hundred nodes (all one loopback v2ray node), each through a core of its own.
void BM_RealDelayHundredNodes(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no v2ray node");
  std::vector<ServerNode> nodes(100, w.node.node());
  test::TempDir configs;
  RealDelay meter(w.endpoints, RealDelaySettings{8, 5.0, kXray, configs.path()});
  for (auto _ : state) {
    auto results = meter.measure_all(nodes);
    int answered = 0;
    for (const auto& r : results) answered += r.ms.has_value();
    state.counters["answered"] = answered;
  }
}
BENCHMARK(BM_RealDelayHundredNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
