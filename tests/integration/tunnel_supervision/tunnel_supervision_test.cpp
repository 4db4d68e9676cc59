#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "test_support/connect_client.h"
#include "test_support/private_network.h"
#include "test_support/private_system_bus.h"

namespace korvi::test {

using app::json;
namespace {

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A GET through the client's local HTTP proxy to a port nobody listens on: only a node that
// redirects everything to the test's server can answer it.
std::string get_through_local_proxy() {
  httplib::Client cli("127.0.0.1", 9);
  cli.set_proxy("127.0.0.1", 41089);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  auto res = cli.Get("/");
  return res ? res->body : std::string();
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Two live nodes; the first is the chosen one. The node that the session uses is then stopped,
// and the test pokes the client (or only waits) until the loss is seen.
class TunnelSupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!std::filesystem::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    world = std::make_unique<ConnectClientWorld>();
    V2rayNodeOptions opt;
    opt.kind = NodeKind::vmess;
    opt.redirect = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(first.start(opt)) << first.error();
    ASSERT_TRUE(second.start(opt)) << second.error();
    world->seed_user_proxy();
  }
  void TearDown() override {
    if (world) world->stop_client(SIGKILL, 5s);
  }

  void connect_to_first(double check_interval) {
    json a = first.node();
    a["country"] = "Первый";
    json b = second.node();
    b["country"] = "Второй";
    world->write_servers({a, b}, json{{"autofailover", true}, {"tunnel_check_interval", check_interval}});
    ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
    ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел: ПЕРВЫЙ")) << world->output() << world->app_log();
  }

  // Runs poke every interval until the loss is shown or the time is up.
  bool lost_while(const std::function<void()>& poke, std::chrono::milliseconds every,
                  std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
      if (world->count("СОЕДИНЕНИЕ ПОТЕРЯНО") > 0) return true;
      if (poke) poke();
      world->wait_output("СОЕДИНЕНИЕ ПОТЕРЯНО", 1, every);
    }
    return world->count("СОЕДИНЕНИЕ ПОТЕРЯНО") > 0;
  }

  // After the loss: the log line, and the reconnect that fails over to the second node.
  void expect_failover_to_second() {
    EXPECT_TRUE(
        eventually([&] { return world->app_log().find("Туннель потерян. ") != std::string::npos; }, 5s))
        << world->app_log();
    EXPECT_TRUE(world->wait_output("Обрыв связи. Переподключение 1/3...", 1, 5s)) << world->output();
    ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел: ВТОРОЙ", 1, 60s)) << world->output();
    EXPECT_EQ(world->http_port(), "41089");
    EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");
    EXPECT_EQ(world->stop_client(SIGTERM), 0);
    EXPECT_EQ(world->http_port(), "3128");
  }

  HttpServer server{"korvi-through-the-node"};
  V2rayNode first, second;
  std::unique_ptr<ConnectClientWorld> world;
};

TEST_F(TunnelSupervisionTest, AStoppedNodeIsALostTunnelAndTheReconnectFailsOver) {
  // The product proves every 30 s; a short period keeps the test quick.
  connect_to_first(2);
  const auto died = Clock::now();
  first.stop();
  // Nothing pokes the client: only its own periodic proofs can notice.
  ASSERT_TRUE(lost_while(nullptr, 1s, 70s)) << world->output();
  const double lost_after = seconds_since(died);
  EXPECT_EQ(world->http_port(), "3128") << "the user's proxy is back while the tunnel is down";
  expect_failover_to_second();
  std::printf("node stopped -> lost: %.1f s, -> reconnected: %.1f s\n", lost_after, seconds_since(died));
}

// With a period far beyond the test, only the resume signals can start the proofs that find the loss.
TEST_F(TunnelSupervisionTest, AResumeFromSleepProvesTheTunnelAtOnce) {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.start());  // before the client starts: it inherits the bus address
  FakeLogin1 login1(bus.address());
  ASSERT_TRUE(login1.ok());
  connect_to_first(3600);
  // A resume with the node alive proves a working tunnel: nothing is lost.
  login1.prepare_for_sleep(false);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(world->count("СОЕДИНЕНИЕ ПОТЕРЯНО"), 0) << world->output();

  first.stop();
  ASSERT_TRUE(lost_while([&] { login1.prepare_for_sleep(false); }, 1500ms, 30s)) << world->output();
  expect_failover_to_second();
}

TEST_F(TunnelSupervisionTest, ALinkTakenDownAndUpProvesTheTunnelAtOnce) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace";
  if (!std::filesystem::exists("/usr/sbin/ip")) GTEST_SKIP() << "iproute2 is not installed";
  auto ip = [](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/sbin/ip");
    return run_program(args, {}, 10s);
  };
  ASSERT_EQ(ip({"link", "add", "kv0", "type", "veth", "peer", "name", "kv1"}), 0);
  connect_to_first(3600);
  bool up = false;
  auto flip = [&] {
    up = !up;
    ip({"link", "set", "kv0", up ? "up" : "down"});
  };
  for (int i = 0; i < 4; ++i) {
    flip();
    std::this_thread::sleep_for(700ms);
  }
  EXPECT_EQ(world->count("СОЕДИНЕНИЕ ПОТЕРЯНО"), 0) << "a change over a working tunnel is no loss";

  first.stop();
  ASSERT_TRUE(lost_while(flip, 1500ms, 30s)) << world->output();
  expect_failover_to_second();
  ip({"link", "del", "kv0"});
}

}  // namespace
}  // namespace korvi::test
