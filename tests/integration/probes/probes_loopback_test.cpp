#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/constants.h"
#include "app/environment.h"
#include "engine/core_processes.h"
#include "engine/latency.h"
#include "engine/probes.h"
#include "nodes/server_node.h"
#include "platform/admin.h"
#include "platform/fake/process_fake.h"
#include "platform/net_interfaces.h"
#include "platform/tcp_connect.h"
#include "test_support/fake_xray_core.h"
#include "test_support/files.h"
#include "test_support/loopback_peers.h"
#include "test_support/private_network.h"
#include "test_support/recording_latency_display.h"
#include "test_support/standin.h"
#include "test_support/temp_dir.h"

namespace korvi::engine {

using app::CONFIG_FILE, app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::UiQueue, app::data_file, app::json,
    app::set_data_dir;
using nodes::AppState, nodes::ServerNode, nodes::_server_key;
namespace {

// Registered during static initialisation, so it is in place before the test runner starts.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

json node(int port, const std::string& proto = "vless") {
  return json{{"ip", "127.0.0.1"}, {"port", port}, {"proto", proto}};
}

TEST(LoopbackLatency, AcceptRefuseBlackHole) {
  test::AcceptingPeer accepting;
  test::BlackHolePeer hole;
  int refused = test::refusing_port();

  // A loopback handshake is well under a millisecond and reads as at least 1; a loaded machine
  // may take a little longer, so only the floor and a generous ceiling are fixed.
  for (auto ms : {tcp_latency("127.0.0.1", accepting.port(), 1.0),
                  tcp_latency(" 127.0.0.1 ", std::to_string(accepting.port()), 1.0)}) {
    // The second pass gives the host with spaces around it and the port as text; both forms must
    // reach the same peer.
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 1);
    EXPECT_LT(*ms, 500);
  }
  EXPECT_FALSE(tcp_latency("127.0.0.1", refused, 1.0));
  // A refusal and a silence both give an empty result, so only the clock shows that the silent
  // peer was really waited for: with a limit of 0.3 s the call must take at least 290 ms.
  auto start = Clock::now();
  EXPECT_FALSE(tcp_latency("127.0.0.1", hole.port(), 0.3));
  auto took = Clock::now() - start;
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 1000ms);
  auto named = tcp_latency("localhost", accepting.port(), 1.0);  // the lookup counts in the time
  ASSERT_TRUE(named);
  EXPECT_GE(*named, 1);
}

TEST(LoopbackLatency, ManyAtOnceWithinOneTimeout) {
  test::AcceptingPeer accepting;
  test::BlackHolePeer hole;
  int refused = test::refusing_port();
  std::vector<platform::ConnectTarget> targets;
  for (int i = 0; i < 300; ++i) {
    // i % 3 gives 100 targets of each kind. Multiples of 30 are also multiples of 3, so the ten
    // targets named localhost all point at the accepting peer.
    int port = i % 3 == 0 ? accepting.port() : i % 3 == 1 ? refused : hole.port();
    targets.push_back({i % 30 == 0 ? "localhost" : "127.0.0.1", port});
  }
  // An empty host must give an empty result in its own slot, the last one, without disturbing the
  // others.
  targets.push_back({"", 80});
  // Waited for in turn, the 100 silent targets would need 100 x 0.5 s = 50 s, so a total under 2.5
  // s means that the handshakes overlap.
  auto start = Clock::now();
  auto results = platform::default_tcp_connector().handshake_many(targets, 0.5, 1.7);
  auto took = Clock::now() - start;
  // Black-holed targets end at the time-out instead of hanging; the margin absorbs a loaded machine.
  EXPECT_LT(took, 2500ms);
  // Results are matched to targets by position, so the sizes must agree before a slot is read.
  ASSERT_EQ(results.size(), targets.size());
  for (std::size_t i = 0; i < 300; ++i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(results[i]) << i;
      EXPECT_LE(*results[i], 500.0) << i;  // answered within the time-out
    } else {
      EXPECT_FALSE(results[i]) << i;
    }
  }
  EXPECT_FALSE(results.back());
}

TEST(LoopbackRanking, KeepsTheLastValueOfANodeThatStopsAnswering) {
  AppState state;
  UiQueue ui;
  test::RecordingLatencyDisplay display;
  auto service = std::make_shared<LatencyService>(state, ui, display, display,
                                                  platform::default_tcp_connector(), nullptr);
  auto accepting = std::make_unique<test::AcceptingPeer>();
  test::BlackHolePeer hole;
  int refused = test::refusing_port();
  std::vector<ServerNode> servers = {node(hole.port()), node(refused), node(accepting->port())};

  auto start = Clock::now();
  auto order = service->_rank_nodes(servers, std::nullopt, 0.4);
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
  auto measured = state.ping_of(_server_key(servers[2]));
  ASSERT_TRUE(measured && *measured);
  EXPECT_GE(**measured, 1);

  accepting->close();  // now refuses
  order = service->_rank_nodes(servers, std::nullopt, 0.4);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(state.ping_of(_server_key(servers[2])), measured);
  // Starting from an empty map it ranks as unreachable.
  order = service->_rank_nodes(servers, PingMap{}, 0.4);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RealPlatform, InterfacesCountersRightsAndTunAddress) {
  auto addrs = platform::default_net_interfaces().addresses();
  ASSERT_TRUE(addrs);
  bool loopback = false;
  for (const auto& a : *addrs) loopback = loopback || a.address == "127.0.0.1";
  EXPECT_TRUE(loopback);
  EXPECT_TRUE(platform::default_net_interfaces().byte_counters());
  if (::geteuid() == 0) {
    EXPECT_TRUE(platform::default_admin_rights().is_admin());
  }

  // The rest adds an address to lo and removes it again, which outside a private namespace would
  // change the host's own network.
  if (!test::in_private_network()) GTEST_SKIP() << "needs a private network namespace";
  AppState state;
  Probes probes(state, ProbePlatform::real(), Endpoints::defaults());
  EXPECT_FALSE(probes._tun_present());
  state.singbox_process = std::make_shared<platform::fake::FakeChild>(1);
  std::thread later([] {
    std::this_thread::sleep_for(300ms);
    // Any interface with an address in 172.19.0.0/24 counts, as the core's own would.
    EXPECT_EQ(std::system("ip addr add 172.19.0.5/32 dev lo"), 0);
  });
  // The address appears after about 300 ms, so a return within 1500 ms of the 5 s allowed shows
  // that the address ended the wait, not the limit.
  auto start = Clock::now();
  EXPECT_TRUE(probes._wait_tun(5.0));
  EXPECT_LT(Clock::now() - start, 1500ms);
  // The checks since the thread started are EXPECT and not ASSERT, so the test cannot leave before
  // this join; destroying a std::thread that is still joinable ends the program.
  later.join();
  EXPECT_TRUE(probes._tun_present());
  EXPECT_EQ(std::system("ip addr del 172.19.0.5/32 dev lo"), 0);
}

TEST(CliPing, OneLinePerNodeAndNothingWritten) {
  test::TempDir dir;
  test::AcceptingPeer accepting;
  int refused = test::refusing_port();
  // An answering node, a refusing one, a blank address and a port that is not a number. Each must
  // still give its own line of JSON, the last three with a null ms.
  json data = {{"servers",
                {node(accepting.port()), node(refused, "trojan"), json{{"ip", " "}},
                 json{{"ip", "127.0.0.1"}, {"port", "x"}}}},
               {"autonode", true}};
  std::ofstream(dir.path() / "servers.json") << data.dump(4);
  const std::string before = test::read_file(dir.path() / "servers.json");

  std::string cmd = std::string(KORVI_CLI_EXE) + " --data-dir " + dir.path().string() + " ping";
  FILE* out = ::popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::vector<json> lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, out)) lines.push_back(json::parse(buf));
  // pclose returns the wait status, so 0 means a normal exit with code 0 even though three of the
  // four nodes gave no latency.
  EXPECT_EQ(::pclose(out), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["index"], 0);
  EXPECT_EQ(lines[0]["key"], _server_key(data["servers"][0]));
  // Answered; a loaded machine may take more than the loopback millisecond.
  ASSERT_TRUE(lines[0]["ms"].is_number_integer());
  EXPECT_GE(lines[0]["ms"].get<int>(), 1);
  EXPECT_TRUE(lines[1]["ms"].is_null());
  EXPECT_TRUE(lines[2]["ms"].is_null());
  EXPECT_TRUE(lines[3]["ms"].is_null());  // port "x" means 443, where nothing listens
  EXPECT_EQ(test::read_file(dir.path() / "servers.json"), before);
  // servers.json must be the only entry, so a log or temporary file left in the data directory
  // would fail here.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
      1);

  // No data file: a clear message and a failure code, and still nothing written.
  test::TempDir empty;
  std::string none = std::string(KORVI_CLI_EXE) + " --data-dir " + empty.path().string() + " ping 2>&1";
  FILE* err = ::popen(none.c_str(), "r");
  std::string text;
  while (std::fgets(buf, sizeof buf, err)) text += buf;
  EXPECT_NE(::pclose(err), 0);
  EXPECT_NE(text.find("servers.json не найден"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

class ProxyProof : public ::testing::Test {
 protected:
  test::TempDir data;
  AppState state;
  test::FakeXrayCore core;
  CoreProcesses cores{state, CorePlatform::real(), CoreFiles{data.path() / "sing-box"}};
  std::unique_ptr<test::StandinService> standin;
  Endpoints endpoints;

  void SetUp() override {
    set_data_dir(data.path());
    test::FakeXrayCore::write_config(data_file(CONFIG_FILE), PROXY_PORT_HTTP, PROXY_PORT_SOCKS);
    standin = std::make_unique<test::StandinService>(data.path());
    std::string base = standin->base_url();
    endpoints = Endpoints::from_settings(
        {{"probe_urls",
          {base + "/json/?lang=ru", base + "/generate_204", base + "/", base + "/generate_204"}},
         {"socks_probe_targets", {"127.0.0.1:" + std::to_string(standin->port())}}});
  }
  void TearDown() override { cores._kill_xray(); }
};

TEST_F(ProxyProof, TunnelProvedAndLocatedThroughTheCore) {
  ASSERT_TRUE(cores._spawn_xray().ok);
  ASSERT_TRUE(cores._wait_for_ports());
  Probes probes(state, ProbePlatform::real(), endpoints);
  auto r = probes._probe_tunnel();
  EXPECT_TRUE(r.ok);
  ASSERT_TRUE(r.geo);
  EXPECT_EQ((*r.geo)["status"], "success");

  auto check = check_tunnel(proxied_opener(), endpoints, 9);
  EXPECT_TRUE(check.ok) << check.error;
  EXPECT_NE(check.ip, "—");
  EXPECT_GE(check.ms, 0);
  EXPECT_TRUE(probes._probe_tun());  // direct path, as through a TUN interface

  // The core gone: the proof fails and the manual check reports the proxy's failure.
  cores._kill_xray();
  EXPECT_FALSE(probes._probe_tunnel().ok);
  auto down = check_tunnel(proxied_opener(), endpoints, 2);
  EXPECT_FALSE(down.ok);
  EXPECT_EQ(down.error, "ConnectionError: прокси недоступен");
}

}  // namespace
}  // namespace korvi::engine
