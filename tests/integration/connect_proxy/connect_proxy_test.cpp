#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support/connect_client.h"
#include "test_support/fake_xray_core.h"
#include "test_support/gsettings_keyfile.h"
#include "test_support/other_user.h"
#include "test_support/private_network.h"
#include "test_support/scoped_env.h"

namespace korvi::test {

using app::json;
namespace {

// GoogleTest owns the environment and runs its setup before the first test. Registering it from a
// static initialiser needs no main here, and the pointer itself is not used again.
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
  // Any failure, such as a refused connection or a timeout, gives an empty string, so callers
  // compare the body alone.
  return res ? res->body : std::string();
}

bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return open;
}

class ConnectProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!std::filesystem::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    world = std::make_unique<ConnectClientWorld>();
    V2rayNodeOptions opt;
    opt.kind = NodeKind::vmess;
    // The server is a member and already exists when SetUp runs, so its port is known.
    opt.redirect = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(node.start(opt)) << node.error();
    // The order matters: the snapshot must hold the user's seeded proxy and be taken before a
    // client can change it.
    world->seed_user_proxy();
    keyfile_before = keyfile_entries(world->keyfile());
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped, and world is then still null. Otherwise this ends a
    // client left behind by a failed assertion.
    if (world) world->stop_client(SIGKILL, 5s);
  }

  // Comparing all keyfile entries also catches a stray or altered key that the mode and port would
  // not show. A backup file still present would mean the restore was not finished. Child processes
  // get a few seconds to go.
  void expect_restored_and_clean() {
    EXPECT_EQ(world->proxy_mode(), "'manual'");
    EXPECT_EQ(world->http_port(), "3128");
    EXPECT_EQ(keyfile_entries(world->keyfile()), keyfile_before);
    EXPECT_FALSE(std::filesystem::exists(world->data_dir() / "proxy_backup.json"));
    EXPECT_TRUE(eventually([&] { return world->own_processes().empty(); }, 5s)) << "a child was left running";
  }

  // Members are destroyed in reverse order, so the client world goes before the node, and the node
  // before the server it redirects to.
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

  // There must be exactly one core, so that killing it takes the whole tunnel down while the
  // client itself lives on.
  auto cores = world->core_processes();
  ASSERT_EQ(cores.size(), 1u);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(world->wait_output("СОЕДИНЕНИЕ ПОТЕРЯНО", 1, 10s)) << world->output();
  EXPECT_TRUE(world->wait_output("Обрыв связи. Переподключение 1/3...", 1, 5s)) << world->output();
  // The loss is shown before it is logged: the line may still be on its way.
  EXPECT_TRUE(eventually([&] { return world->app_log().find("Туннель потерян. ") != std::string::npos; }, 5s))
      << world->app_log();
  // The output keeps growing and already holds this text from the first connection, so only the
  // second occurrence proves the reconnect.
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:", 2, 30s)) << world->output();
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");

  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
  const std::string log = world->app_log();
  // The line must be present before the next check means anything: if it were absent, find and
  // rfind would both return npos and compare equal. Equal real positions prove it was logged once.
  EXPECT_NE(log.rfind("Завершение VPN KORVI"), std::string::npos);
  EXPECT_EQ(log.find("Завершение VPN KORVI"), log.rfind("Завершение VPN KORVI"));
}

TEST_F(ConnectProxyTest, FailoverFromACoreThatExitsAtOnce) {
  // The first node's core exits at once (fake-xray); the second is real.
  const auto res = world->root() / "res";
  std::filesystem::create_directories(res);
  {
    // The inner block closes the stream, so the script is complete before anything runs it.
    std::ofstream s(res / "xray");
    s << "#!/bin/sh\n"
      << "if grep -q '\"127.0.0.3\"' \"$3\"; then FAKE_XRAY_MODE=exit exec " << KORVI_FAKE_XRAY_EXE
      << " \"$@\"; fi\n"
      << "exec " << KORVI_XRAY_SHIM_DIR << "/xray \"$@\"\n";
  }
  std::filesystem::permissions(res / "xray", std::filesystem::perms::owner_all);
  // Both nodes are copies of the working one. The address serves as the marker for the script, and
  // the countries tell them apart in the output.
  json broken = node.node();
  broken["ip"] = "127.0.0.3";
  broken["country"] = "Сломанный";
  json good = node.node();
  good["country"] = "Рабочий";
  // The saved mode is tun while the run asks for proxy, so the check at the end can tell whether
  // the option leaked into the file.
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

TEST_F(ConnectProxyTest, V2rayFromPathCarriesTheSessionAndARealityNodeIsRefusedBeforeAnyStart) {
  // No Xray anywhere: an empty resource folder, and a PATH holding nothing but v2ray.
  const auto res = world->root() / "res";
  const auto bin = world->root() / "bin";
  std::filesystem::create_directories(res);
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(KORVI_V2RAY_EXECUTABLE, bin / "v2ray");
  ScopedEnv path("PATH", bin.string());
  json reality = {{"name", "REALITY-узел"}, {"country", "Реальность"},
                  {"ip", "127.0.0.1"},      {"port", 9},
                  {"proto", "vless"},       {"id", V2rayNode::kUuid},
                  {"type", "tcp"},          {"security", "reality"},
                  {"sni", "a.example"},     {"pbk", "k"}};

  world->write_servers({reality});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}, res));
  EXPECT_NE(world->client().wait(30s), 0);
  EXPECT_NE(world->output().find("REALITY не поддерживается ядром v2ray 4."), std::string::npos)
      << world->output();
  EXPECT_NE(world->output().find(" — установите Xray"), std::string::npos) << world->output();
  EXPECT_FALSE(std::filesystem::exists(world->data_dir() / "xray.log")) << "a core was started for it";

  json good = node.node();
  good["country"] = "Рабочий";
  world->write_servers({reality, good});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}, res));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел: РАБОЧИЙ")) << world->output() << world->app_log();
  EXPECT_NE(world->output().find("Узел 1/2: РЕАЛЬНОСТЬ"), std::string::npos) << world->output();
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");
  auto cores = world->core_processes();
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(cores[0]) + "/exe"),
            std::filesystem::canonical(KORVI_V2RAY_EXECUTABLE));
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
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
  // Mode and port are tested together, so a half-restored proxy does not pass.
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
  // That nothing happens cannot be polled for, so the test waits as long as the kill switch test
  // allows for a repair and only then looks.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(world->proxy_mode(), "'none'");
  // SIGINT has to end the session as SIGTERM does. The restore brings back the user's manual proxy
  // from before the session, not the 'none' set during it.
  EXPECT_EQ(world->stop_client(SIGINT), 0);
  expect_restored_and_clean();
}

TEST_F(ConnectProxyTest, KilledClientIsCleanedUpByTheWatcherOrHealedAtNextStart) {
  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО"));
  // SIGKILL leaves the client no chance to clean up, so the end of the core and the return of port
  // 3128 must come from outside it.
  world->stop_client(SIGKILL);
  EXPECT_TRUE(eventually([&] { return world->core_processes().empty(); }, 3s))
      << "the core outlived the client";
  EXPECT_TRUE(
      eventually([&] { return world->proxy_mode() == "'manual'" && world->http_port() == "3128"; }, 3s))
      << "the watcher did not restore the proxy";

  // The watcher killed too: the store keeps pointing at us until the next start heals it.
  ASSERT_TRUE(world->start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО", 1, 30s)) << world->output() << world->app_log();
  // The watcher has to die before the client, or it would restore the proxy as above. Matching on
  // the data directory limits this to watchers of this test.
  for (pid_t p : pids_with_cmdline({"sysproxy", "watch", world->data_dir().string()})) ::kill(p, SIGKILL);
  world->stop_client(SIGKILL);
  // Leaves time for any surviving helper to act, so that 41089 still being set shows nobody did.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(world->http_port(), "41089");
  ASSERT_TRUE(world->start_client());
  EXPECT_TRUE(eventually(
      [&] {
        return world->app_log().find("Настройки прокси восстановлены при запуске.") != std::string::npos;
      },
      10s));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО", 1, 30s));
  // The last session must have backed up the healed settings. Had it saved the leftover 41089 as
  // the user's port, this restore would bring that back and the check would fail.
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  expect_restored_and_clean();
}

// A node whose server is gone or that refuses our id gets "succeeded" from the local core all the
// same: only the far end's answer may count, so such a node never reads as protected.
TEST_F(ConnectProxyTest, DeadOrRefusingNodeIsNeverProtected) {
  V2rayNode refusing;
  V2rayNodeOptions opt;
  opt.kind = NodeKind::vless;
  opt.redirect = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(refusing.start(opt)) << refusing.error();
  json wrong_id = refusing.node();
  wrong_id["id"] = "0b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";
  V2rayNode stopped;
  opt.kind = NodeKind::vmess;
  ASSERT_TRUE(stopped.start(opt)) << stopped.error();
  json gone = stopped.node();
  stopped.stop();

  for (const json& broken : {gone, wrong_id}) {
    SCOPED_TRACE(broken.dump());
    world->write_servers({broken});
    ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
    EXPECT_EQ(world->client().wait(60s), 1) << world->output();
    const std::string out = world->output();
    EXPECT_NE(out.find("Сервер не отвечает — выберите другой узел"), std::string::npos) << out;
    EXPECT_EQ(out.find("ЗАЩИЩЕНО"), std::string::npos) << out;
    expect_restored_and_clean();
  }
}

TEST_F(ConnectProxyTest, AutoPickAndFailoverMoveOnFromANodeThatCarriesNothing) {
  V2rayNode refusing;
  V2rayNodeOptions opt;
  opt.kind = NodeKind::vless;
  opt.redirect = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(refusing.start(opt)) << refusing.error();
  json wrong_id = refusing.node();
  wrong_id["id"] = "0b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";
  wrong_id["country"] = "Сломанный";
  V2rayNode stopped;
  opt.kind = NodeKind::vmess;
  ASSERT_TRUE(stopped.start(opt)) << stopped.error();
  json gone = stopped.node();
  gone["country"] = "Сломанный";
  stopped.stop();
  json good = node.node();
  good["country"] = "Рабочий";

  // Auto-pick: both loopback nodes measure alike, so the broken one, listed first, is tried first.
  // Failover: the stopped node is the chosen one.
  struct Case {
    const char* name;
    json broken;
    bool autonode;
  };
  for (const Case& c :
       {Case{"auto-pick, wrong id", wrong_id, true}, Case{"failover, server stopped", gone, false}}) {
    SCOPED_TRACE(c.name);
    world->write_servers({c.broken, good}, json{{"autonode", c.autonode}, {"autofailover", true}});
    ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
    ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел: РАБОЧИЙ", 1, 60s)) << world->output();
    const std::string out = world->output();
    EXPECT_NE(out.find("Узел 1/2: СЛОМАННЫЙ"), std::string::npos) << out;
    EXPECT_NE(out.find("» Узел недоступен — подключено: Рабочий"), std::string::npos) << out;
    EXPECT_EQ(out.find("ЗАЩИЩЕНО · Узел: СЛОМАННЫЙ"), std::string::npos) << out;
    EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");
    EXPECT_EQ(world->stop_client(SIGTERM), 0);
    expect_restored_and_clean();
  }
}

// Real delay beside a running session: its cores take spare ports of their own and end, the
// session's core, ports and system proxy stay as they were.
TEST_F(ConnectProxyTest, RealDelayLeavesTheSessionAndTheSystemProxyAlone) {
  V2rayNode stopped;
  V2rayNodeOptions opt;
  opt.kind = NodeKind::vmess;
  ASSERT_TRUE(stopped.start(opt)) << stopped.error();
  json gone = stopped.node();
  gone["name"] = "Мёртвый";
  stopped.stop();
  json live = node.node();
  live["name"] = "Живой";
  world->write_servers({live, gone});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  const auto session_cores = world->core_processes();
  ASSERT_EQ(session_cores.size(), 1u);

  const auto out = world->root() / "realdelay.out";
  EXPECT_EQ(run_program({KORVI_CLI_EXE, "--data-dir", world->data_dir().string(), "--resource-dir",
                         KORVI_XRAY_SHIM_DIR, "realdelay", "--jsonl"},
                        out, 60s),
            0)
      << test::read_file(out);
  std::vector<json> lines;
  std::istringstream in(test::read_file(out));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 2u) << test::read_file(out);
  EXPECT_EQ(lines[0]["name"], "Живой");
  ASSERT_TRUE(lines[0]["ms"].is_number_integer()) << lines[0].dump();
  EXPECT_GE(lines[0]["ms"].get<int>(), 1);
  EXPECT_TRUE(lines[0]["error"].is_null());
  EXPECT_EQ(lines[1]["name"], "Мёртвый");
  EXPECT_TRUE(lines[1]["ms"].is_null()) << lines[1].dump();
  EXPECT_EQ(lines[1]["error"], "нет ответа");

  EXPECT_EQ(world->core_processes(), session_cores);
  EXPECT_TRUE(pids_with_cmdline({(world->data_dir() / "realdelay").string()}).empty()) << "a core was left";
  EXPECT_TRUE(std::filesystem::is_empty(world->data_dir() / "realdelay"));
  EXPECT_EQ(world->proxy_mode(), "'manual'");
  EXPECT_EQ(world->http_port(), "41089");
  EXPECT_EQ(get_through_local_proxy(), "korvi-through-the-node");
  EXPECT_EQ(world->count("ЗАЩИЩЕНО"), 1) << world->output();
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
    // A signed-out case blanks the token; a signed-in one passes no override and keeps the session
    // that write_servers provides.
    world->write_servers({node.node()}, c.signed_in ? json::object() : json{{"auth_token", ""}});
    // The block is learnt from the status answer at start, as the stored state does not hold it.
    world->standin().admin("/admin/account", json{{"login", "demo"}, {"banned", c.banned}});
    ASSERT_TRUE(world->start_client());
    // The client must end by itself with code 3; no signal is sent. The core check below then
    // shows that the refusal left none running.
    EXPECT_EQ(world->client().wait(20s), 3);
    EXPECT_NE(world->output().find(c.text), std::string::npos) << world->output();
    EXPECT_TRUE(world->core_processes().empty());
  }
}

// Another user's core, at our own core's path, on the HTTP port: the connect leaves it running and
// says the ports are taken.
TEST_F(ConnectProxyTest, AnotherUsersCoreOnOurPortIsLeftAloneAndThePortsAreTaken) {
  auto user = other_user();
  if (!user || !in_private_network()) GTEST_SKIP() << "needs root and a private network namespace";
  TempDir shared;  // readable by the other user
  std::filesystem::permissions(shared.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  std::filesystem::create_symlink(KORVI_FAKE_XRAY_EXE, shared.path() / "xray");
  FakeXrayCore::write_config(shared.path() / "theirs.json", 41089, 0);
  ProcessAs theirs(
      *user, {(shared.path() / "xray").string(), "run", "-c", (shared.path() / "theirs.json").string()});
  ASSERT_GT(theirs.pid(), 0);
  ASSERT_TRUE(eventually([] { return port_open(41089); }, 5s));

  world->write_servers({node.node()});
  ASSERT_TRUE(world->start_client({"connect", "--mode", "proxy"}, shared.path()));
  EXPECT_EQ(world->client().wait(60s), 1);
  EXPECT_NE(world->output().find("Порты 41088/41089 заняты другой программой"), std::string::npos)
      << world->output();
  EXPECT_FALSE(process_gone(theirs.pid()));
  EXPECT_EQ(world->app_log().find("Убит"), std::string::npos) << world->app_log();
}

}  // namespace
}  // namespace korvi::test
