#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "cores/core_launch.h"
#include "engine/probes.h"
#include "engine/real_delay.h"
#include "test_support/loopback_peers.h"
#include "test_support/private_network.h"
#include "test_support/probe_targets.h"
#include "test_support/v2ray_node.h"

namespace korvi::engine {

using app::json;
using nodes::AppState, nodes::ServerNode;
namespace {

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FixedProbeTargets;
using test::NodeKind;
using test::V2rayNode;
using test::V2rayNodeOptions;

V2rayNodeOptions kind(NodeKind k) {
  V2rayNodeOptions o;
  o.kind = k;
  return o;
}

const std::filesystem::path kXray = std::filesystem::path(KORVI_XRAY_SHIM_DIR) / "xray";

// A local Xray core for one node on a spare port, as the program would start it.
class LocalCore {
 public:
  bool start(const ServerNode& node) {
    port_ = test::free_loopback_port();
    auto config = xray_config_on_port(node, port_);
    if (!config) return false;
    std::ofstream(dir_.path() / "core.json") << *config;
    return process_.start({kXray.string(), "run", "-c", (dir_.path() / "core.json").string()},
                          dir_.path() / "core.log") &&
           test::wait_for_port(port_, 10s, &process_);
  }
  int port() const { return port_; }

 private:
  test::TempDir dir_;
  test::ChildProcess process_;
  int port_ = 0;
};

class TunnelProof : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!test::in_private_network()) GTEST_SKIP() << "the fixed targets need a network namespace of our own";
  }
  bool proves(const ServerNode& node, double timeout = 8.0, Endpoints endpoints = Endpoints::defaults()) {
    LocalCore core;
    if (!core.start(node)) {
      ADD_FAILURE() << "the local core did not start";
      return false;
    }
    Probes probes(state, ProbePlatform::real(), std::move(endpoints));
    probes.set_socks_port(core.port());
    return probes._probe_socks("", 443, timeout);
  }
  AppState state;
};

TEST_F(TunnelProof, WorkingNodeProvesAndBrokenOnesDoNot) {
  FixedProbeTargets targets;
  ASSERT_TRUE(targets.ok()) << targets.error();
  V2rayNode vless, trojan, stopped;
  ASSERT_TRUE(vless.start(kind(NodeKind::vless))) << vless.error();
  ASSERT_TRUE(trojan.start(kind(NodeKind::trojan))) << trojan.error();
  ASSERT_TRUE(stopped.start(kind(NodeKind::vmess))) << stopped.error();
  stopped.stop();
  json wrong_id = vless.node();
  wrong_id["id"] = "0b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";
  json wrong_password = trojan.node();
  wrong_password["password"] = "not-the-secret";

  struct Case {
    const char* name;
    json node;
    bool proves;
  } cases[] = {
      {"vless", vless.node(), true},
      {"trojan over TLS", trojan.node(), true},
      {"server stopped", stopped.node(), false},
      {"wrong id", wrong_id, false},
      {"wrong password", wrong_password, false},
  };
  for (const auto& c : cases) {
    const int hellos = targets.hellos();
    EXPECT_EQ(proves(c.node, 2.0), c.proves) << c.name;
    // The answer came from the far end the ClientHello reached, not from the local core.
    if (c.proves) {
      EXPECT_GT(targets.hellos(), hellos) << c.name;
    }
  }
}

TEST_F(TunnelProof, SilentFarEndFailsWithinTheTimeOut) {
  FixedProbeTargets silent(FixedProbeTargets::Answer::silent);
  ASSERT_TRUE(silent.ok()) << silent.error();
  V2rayNode node;
  ASSERT_TRUE(node.start(kind(NodeKind::vmess))) << node.error();
  const auto start = Clock::now();
  EXPECT_FALSE(proves(node.node(), 1.0));
  const auto took = Clock::now() - start;
  // Four targets, each silent for one step's time-out.
  EXPECT_GE(silent.hellos(), 4);
  EXPECT_LT(took, 4s + 4s);
}

// The ClientHello is one a real TLS server answers.
TEST_F(TunnelProof, RealTlsServerAnswersTheHello) {
  if (std::string(KORVI_OPENSSL_EXECUTABLE).empty()) GTEST_SKIP() << "openssl is not installed";
  test::TempDir dir;
  ASSERT_EQ(test::run_program({KORVI_OPENSSL_EXECUTABLE, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                               "-keyout", (dir.path() / "k.pem").string(), "-out",
                               (dir.path() / "c.pem").string(), "-days", "1", "-subj", "/CN=target.test"},
                              dir.path() / "req.log"),
            0);
  const int port = test::free_loopback_port();
  test::ChildProcess server;
  ASSERT_TRUE(server.start(
      {KORVI_OPENSSL_EXECUTABLE, "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port),
       "-cert", (dir.path() / "c.pem").string(), "-key", (dir.path() / "k.pem").string()},
      dir.path() / "server.log"));
  ASSERT_TRUE(test::wait_for_port(port, 10s, &server));
  V2rayNode node;
  ASSERT_TRUE(node.start(kind(NodeKind::vless))) << node.error();
  EXPECT_TRUE(
      proves(node.node(), 3.0,
             Endpoints::from_settings(json{{"socks_probe_targets", {"127.0.0.1:" + std::to_string(port)}}})));
}

// Counts the cores a wrapper starts: each one's pid is listed while it runs and logged for good.
class CountedCores {
 public:
  CountedCores() {
    std::filesystem::create_directories(live());
    script_ = dir_.path() / "xray";
    std::ofstream s(script_);
    // Counted before the core starts: a measurement that ends the wrapper early must not lose
    // its line. The wrapper lives exactly as long as its core.
    s << "#!/bin/sh\n"
      << "touch \"" << live().string() << "/$$\"\n"
      << "echo \"$$ $(ls \"" << live().string() << "\" | wc -l)\" >> \"" << log().string() << "\"\n"
      << "child=\n"
      << "trap '[ -n \"$child\" ] && kill $child 2>/dev/null && wait $child; rm -f \"" << live().string()
      << "/$$\"; exit 0' TERM INT\n"
      << "\"" << kXray.string() << "\" \"$@\" &\n"
      << "child=$!\n"
      << "wait $child\n"
      << "rm -f \"" << live().string() << "/$$\"\n";
    s.close();
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  const std::filesystem::path& executable() const { return script_; }
  std::filesystem::path live() const { return dir_.path() / "live"; }
  std::filesystem::path log() const { return dir_.path() / "cores.log"; }
  std::vector<std::pair<pid_t, int>> started() const {
    std::vector<std::pair<pid_t, int>> out;
    std::istringstream in(test::read_file(log()));
    pid_t pid = 0;
    int running = 0;
    while (in >> pid >> running) out.push_back({pid, running});
    return out;
  }
  std::filesystem::path config_dir() const { return dir_.path() / "configs"; }

 private:
  test::TempDir dir_;
  std::filesystem::path script_;
};

class RealDelayTest : public TunnelProof {};

TEST_F(RealDelayTest, LiveDeadSilentAndRefusingNodes) {
  FixedProbeTargets targets;
  ASSERT_TRUE(targets.ok()) << targets.error();
  test::ProbeTargetPeer silent_far_end(test::ProbeTargetPeer::Answer::silent);
  V2rayNode live, stopped, silent, refusing;
  ASSERT_TRUE(live.start(kind(NodeKind::vmess))) << live.error();
  ASSERT_TRUE(stopped.start(kind(NodeKind::vmess))) << stopped.error();
  stopped.stop();
  V2rayNodeOptions to_silence = kind(NodeKind::vless);
  to_silence.redirect = "127.0.0.1:" + std::to_string(silent_far_end.port());
  ASSERT_TRUE(silent.start(to_silence)) << silent.error();
  ASSERT_TRUE(refusing.start(kind(NodeKind::trojan))) << refusing.error();
  json wrong_password = refusing.node();
  wrong_password["password"] = "not-the-secret";
  json no_address = live.node();
  no_address["ip"] = "";

  struct Case {
    const char* name;
    json node;
    bool answers;
    std::string error;
  } cases[] = {
      {"live", live.node(), true, ""},
      {"server stopped", stopped.node(), false, "нет ответа"},
      {"far end silent", silent.node(), false, "нет ответа"},
      {"wrong password", wrong_password, false, "нет ответа"},
      {"no address", no_address, false, "Не задан адрес сервера"},
  };
  std::vector<ServerNode> nodes;
  for (const auto& c : cases) nodes.push_back(c.node);
  CountedCores cores;
  RealDelay meter(Endpoints::defaults(), RealDelaySettings{8, 5.0, cores.executable(), cores.config_dir()});
  const auto start = Clock::now();
  auto results = meter.measure_all(nodes);
  const auto took = Clock::now() - start;
  ASSERT_EQ(results.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i].ms.has_value(), cases[i].answers) << results[i].error;
    EXPECT_GE(results[i].ms.value_or(1), 1);
    EXPECT_EQ(results[i].error, cases[i].error);
  }
  // All at once, each bounded: the silent one ends at the bound, not at four targets' time-outs.
  EXPECT_LT(took, 5s + 4s);
  EXPECT_EQ(cores.started().size(), 4u);  // no core for a node without a configuration
  EXPECT_TRUE(std::filesystem::is_empty(cores.live())) << "a core was left running";
  EXPECT_TRUE(std::filesystem::is_empty(cores.config_dir()));
}

TEST_F(RealDelayTest, TwentyNodesAtMostEightCoresAndNothingOfTheSessionTouched) {
  FixedProbeTargets targets;
  ASSERT_TRUE(targets.ok()) << targets.error();
  // A session's local ports: nothing of the measurement may connect to them or take them.
  test::ProbeTargetPeer session(test::ProbeTargetPeer::Answer::silent, {"127.0.0.1"}, 41088);
  test::ProbeTargetPeer session_http(test::ProbeTargetPeer::Answer::silent, {"127.0.0.1"}, 41089);
  ASSERT_TRUE(session.ok() && session_http.ok()) << session.error() << session_http.error();
  V2rayNode node;
  ASSERT_TRUE(node.start(kind(NodeKind::vless))) << node.error();
  std::vector<ServerNode> nodes;
  for (int i = 0; i < 20; ++i) {
    json n = node.node();
    n["name"] = "Узел " + std::to_string(i);
    nodes.push_back(n);
  }
  CountedCores cores;
  RealDelay meter(Endpoints::defaults(), RealDelaySettings{8, 5.0, cores.executable(), cores.config_dir()});
  std::mutex mutex;
  std::set<std::size_t> reported;
  auto results = meter.measure_all(nodes, [&](std::size_t i, const RealDelayResult& r) {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(r.ms) << i << ": " << r.error;
    reported.insert(i);
  });
  EXPECT_EQ(reported.size(), 20u);
  for (const auto& r : results) EXPECT_TRUE(r.ms) << r.error;

  const auto started = cores.started();
  ASSERT_EQ(started.size(), 20u);
  int peak = 0;
  for (const auto& [pid, running] : started) {
    peak = std::max(peak, running);
    EXPECT_NE(::kill(pid, 0), 0) << "the core of " << pid << " is still running";
  }
  EXPECT_LE(peak, 8);
  EXPECT_GE(peak, 2) << "the nodes were measured one by one";
  EXPECT_TRUE(std::filesystem::is_empty(cores.live()));
  EXPECT_EQ(session.connections() + session_http.connections(), 0);
}

}  // namespace
}  // namespace korvi::engine
