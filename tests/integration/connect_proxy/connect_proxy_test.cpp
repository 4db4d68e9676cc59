#include <gtest/gtest.h>

#include <fstream>

#include "test_support/connect_client.h"
#include "test_support/gsettings_keyfile.h"
#include "test_support/private_network.h"

namespace korvi::test {
namespace {

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

using namespace std::chrono_literals;

// A GET through the client's local HTTP proxy to a port nobody listens on: only a node that
// redirects everything to `server` can answer it.
std::string get_through_local_proxy() {
  httplib::Client cli("127.0.0.1", 9);
  cli.set_proxy("127.0.0.1", 41089);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  auto res = cli.Get("/");
  return res ? res->body : std::string();
}

class ConnectProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!std::filesystem::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    world = std::make_unique<ConnectClientWorld>();
    V2rayNodeOptions opt;
    opt.kind = NodeKind::vmess;
    opt.redirect = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(node.start(opt)) << node.error();
    world->seed_user_proxy();
    keyfile_before = keyfile_entries(world->keyfile());
  }
  void TearDown() override {
    if (world) world->stop_client(SIGKILL, 5s);
  }

  void expect_restored_and_clean() {
    EXPECT_EQ(world->proxy_mode(), "'manual'");
    EXPECT_EQ(world->http_port(), "3128");
    EXPECT_EQ(keyfile_entries(world->keyfile()), keyfile_before);
    EXPECT_FALSE(std::filesystem::exists(world->data_dir() / "proxy_backup.json"));
    EXPECT_TRUE(eventually([&] { return world->own_processes().empty(); }, 5s)) << "a child was left running";
  }

  HttpServer server{"korvi-through-the-node"};
  V2rayNode node;
  std::unique_ptr<ConnectClientWorld> world;
  std::vector<std::string> keyfile_before;
};

TEST_F(ConnectProxyTest, RealCoreSessionSurvivesCoreDeathAndRestoresOnSigterm) {
  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  EXPECT_EQ(world->proxy_mode(), "'manual'");
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");

  auto cores = world->core_processes();
  ASSERT_EQ(cores.size(), 1u);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(world->wait_output("СОЕДИНЕНИЕ ПОТЕРЯНО", 1, 10s)) << world->output();
  EXPECT_TRUE(world->wait_output("Обрыв связи. Переподключение 1/3...", 1, 5s)) << world->output();
  // The loss is shown before it is logged: the line may still be on its way.
  EXPECT_TRUE(eventually([&] { return world->app_log().find("Туннель потерян. ") != std::string::npos; }, 5s))
      << world->app_log();
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:", 2, 30s)) << world->output();
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");

  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
  const std::string log = world->app_log();
  EXPECT_NE(log.rfind("Завершение VPN KORVI"), std::string::npos);
  EXPECT_EQ(log.find("Завершение VPN KORVI"), log.rfind("Завершение VPN KORVI"));
}

TEST_F(ConnectProxyTest, FailoverFromACoreThatExitsAtOnce) {
  // The first node's core exits at once (fake-xray); the second is real.
  const auto res = world->root() / "res";
  std::filesystem::create_directories(res);
  {
    std::ofstream s(res / "xray");
    s << "#!/bin/sh\n"
      << "if grep -q '\"127.0.0.3\"' \"$3\"; then FAKE_XRAY_MODE=exit exec " << KORVI_FAKE_XRAY_EXE
      << " \"$@\"; fi\n"
      << "exec " << KORVI_XRAY_SHIM_DIR << "/xray \"$@\"\n";
  }
  std::filesystem::permissions(res / "xray", std::filesystem::perms::owner_all);
  json broken = node.node();
  broken["ip"] = "127.0.0.3";
  broken["country"] = "Сломанный";
  json good = node.node();
  good["country"] = "Рабочий";
  world->write_servers({broken, good}, json{{"mode", "tun"}});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}, res));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел: РАБОЧИЙ")) << world->output();
  const std::string out = world->output();
  EXPECT_NE(out.find("Узел 1/2: СЛОМАННЫЙ"), std::string::npos) << out;
  EXPECT_NE(out.find("Узел 2/2: РАБОЧИЙ"), std::string::npos) << out;
  EXPECT_NE(out.find("» Узел недоступен — подключено: Рабочий"), std::string::npos) << out;
  EXPECT_LT(out.find("Узел 1/2"), out.find("Узел 2/2"));
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
  // --mode held for that run only.
  json saved = json::parse(test::read_file(world->data_dir() / "servers.json"));
  EXPECT_EQ(saved.value("mode", ""), "tun");
}

TEST_F(ConnectProxyTest, AStoreNoOtherProgramReadsIsSaidPlainlyAndTheLocalProxyStillWorks) {
  const std::string note =
      "Системный прокси: этот рабочий стол не поддерживается — укажите 127.0.0.1:41089 в программах";
  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}, KORVI_XRAY_SHIM_DIR, "file"));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  EXPECT_TRUE(world->wait_output(note, 1, 5s)) << world->output();
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();

  // The desktop's own store reaches every program: no such line.
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  EXPECT_EQ(world->output().find(note), std::string::npos) << world->output();
}

TEST_F(ConnectProxyTest, KillSwitchPutsOurProxyBackWithinThreeSeconds) {
  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО"));
  world->gsettings({"set", "org.gnome.system.proxy", "mode", "none"});
  EXPECT_TRUE(
      eventually([&] { return world->proxy_mode() == "'manual'" && world->http_port() == "41089"; }, 4s));
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
}

TEST_F(ConnectProxyTest, WithoutKillSwitchAnOutsideChangeStaysAndDisconnectRestoresTheBackup) {
  world->write_servers({node.node()}, json{{"killswitch", false}});
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО"));
  world->gsettings({"set", "org.gnome.system.proxy", "mode", "none"});
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(world->proxy_mode(), "'none'");
  EXPECT_EQ(world->stop_client(SIGINT), 0);
  expect_restored_and_clean();
}

TEST_F(ConnectProxyTest, KilledClientIsCleanedUpByTheWatcherOrHealedAtNextStart) {
  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО"));
  world->stop_client(SIGKILL);
  EXPECT_TRUE(eventually([&] { return world->core_processes().empty(); }, 3s))
      << "the core outlived the client";
  EXPECT_TRUE(
      eventually([&] { return world->proxy_mode() == "'manual'" && world->http_port() == "3128"; }, 3s))
      << "the watcher did not restore the proxy";

  // The watcher killed too: the store keeps pointing at us until the next start heals it.
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО", 1, 30s)) << world->output() << world->app_log();
  for (pid_t p : pids_with_cmdline({"sysproxy", "watch", world->data_dir().string()})) ::kill(p, SIGKILL);
  world->stop_client(SIGKILL);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(world->http_port(), "41089");
  ASSERT_TRUE(world->start_client());
  EXPECT_TRUE(eventually(
      [&] {
        return world->app_log().find("Настройки прокси восстановлены при запуске.") != std::string::npos;
      },
      10s));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО", 1, 30s));
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
}

TEST_F(ConnectProxyTest, GateRefusesSignedOutAndBlockedAccountsWithCodeThree) {
  struct Case {
    const char* name;
    bool signed_in;
    bool banned;
    const char* text;
  };
  for (const Case& c :
       {Case{"signed out", false, false, "Сначала войдите в аккаунт — без него VPN не включается"},
        Case{"blocked", true, true, "Аккаунт заблокирован администратором"}}) {
    SCOPED_TRACE(c.name);
    world->write_servers({node.node()}, c.signed_in ? json::object() : json{{"auth_token", ""}});
    // The block is learnt from the status answer at start, as the stored state does not hold it.
    world->standin().admin("/admin/account", json{{"login", "demo"}, {"banned", c.banned}});
    ASSERT_TRUE(world->start_client());
    EXPECT_EQ(world->client().wait(20s), 3);
    EXPECT_NE(world->output().find(c.text), std::string::npos) << world->output();
    EXPECT_TRUE(world->core_processes().empty());
  }
}

}  // namespace
}  // namespace korvi::test
