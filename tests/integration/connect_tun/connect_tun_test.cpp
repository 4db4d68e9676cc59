#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "test_support/connect_client.h"
#include "test_support/gsettings_keyfile.h"

namespace korvi::test {

using app::json;
namespace {

using namespace std::chrono_literals;

// main sets the variable before it replaces the process, and the environment survives that, so its
// presence marks the isolated run.
bool in_private_netns() {
  return std::getenv("KORVI_TEST_NETNS") != nullptr;
}

class ConnectTunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_netns()) {
      GTEST_SKIP() << "TUN tests need root to create a private network namespace (unshare -n); skipped";
    }
    run_program({"/usr/sbin/ip", "link", "set", "lo", "up"}, {});
    world = std::make_unique<ConnectClientWorld>();
    res = world->root() / "res";
    std::filesystem::create_directories(res);
    // The link gives the fake core the file name the client looks for in its resource folder.
    std::filesystem::create_symlink(KORVI_FAKE_SINGBOX_EXE, res / "sing-box");
    // Any well-formed node: the fake core carries nothing, the proof asks the stand-in directly.
    node = {{"name", "ТУН-узел"}, {"country", "Туннель"},   {"ip", "127.0.0.1"}, {"port", 9},
            {"proto", "vmess"},   {"id", V2rayNode::kUuid}, {"type", "tcp"},     {"security", "none"}};
    world->seed_user_proxy();
    keyfile_before = keyfile_entries(world->keyfile());
  }
  void TearDown() override {
    if (world) world->stop_client(SIGKILL, 5s);
  }
  // The config path is unique to this test's data folder, so a sing-box started elsewhere on the
  // machine is not counted.
  std::vector<pid_t> fake_cores() {
    return pids_with_cmdline({(world->data_dir() / "singbox_config.json").string()});
  }

  std::unique_ptr<ConnectClientWorld> world;
  std::filesystem::path res;
  json node;
  std::vector<std::string> keyfile_before;
};

TEST_F(ConnectTunTest, ConnectLoseReconnectDisconnectWithoutTouchingTheProxy) {
  world->write_servers({node}, json{{"mode", "tun"}});
  ASSERT_TRUE(world->start_client({"connect"}, res));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Весь трафик через VPN · ТУННЕЛЬ"))
      << world->output() << world->app_log();
  ASSERT_EQ(fake_cores().size(), 1u);
  // While connected, the settings must still be the user's 3128: the tunnel carries the traffic
  // and the proxy has no part in it.
  EXPECT_EQ(world->proxy_mode(), "'manual'");
  EXPECT_EQ(world->http_port(), "3128");

  ::kill(fake_cores()[0], SIGKILL);
  ASSERT_TRUE(world->wait_output("СОЕДИНЕНИЕ ПОТЕРЯНО", 1, 10s)) << world->output();
  EXPECT_TRUE(world->wait_output("Обрыв связи. Переподключение 1/3...", 1, 5s));
  // The first connection already printed this text, so the second occurrence is the reconnect.
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Весь трафик через VPN", 2, 40s)) << world->output();

  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return world->own_processes().empty(); }, 5s));
  // The snapshot must match although nothing was restored, and the missing backup file shows that
  // no proxy change was prepared.
  EXPECT_EQ(keyfile_entries(world->keyfile()), keyfile_before);
  EXPECT_FALSE(std::filesystem::exists(world->data_dir() / "proxy_backup.json"));
}

TEST_F(ConnectTunTest, MissingCoreAndMissingRightsEndTheRunWithTheirTexts) {
  world->write_servers({node}, json{{"mode", "tun"}});
  const auto empty = world->root() / "empty";
  std::filesystem::create_directories(empty);
  ASSERT_TRUE(world->start_client({"connect"}, empty));
  EXPECT_EQ(world->client().wait(30s), 1);
  // Which core, and where it was looked for.
  EXPECT_NE(world->output().find("ОШИБКА ПОДКЛЮЧЕНИЯ · Ядро sing-box не найдено: искали sing-box в " +
                                 empty.string() + ", "),
            std::string::npos)
      << world->output();

  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  // The same run as an ordinary user: the rights text, and no core started.
  for (const auto& p : {world->root(), world->data_dir(), world->xdg()}) {
    std::filesystem::permissions(p, std::filesystem::perms::all);
  }
  std::filesystem::remove(world->data_dir() / "app.log");
  // A fresh session: the token kept protected for root does not open for another user, and the
  // file root saved is root's alone.
  std::filesystem::remove(world->data_dir() / "servers.json");
  world->write_servers({node}, json{{"mode", "tun"}});
  ChildProcess user;
  ASSERT_TRUE(user.start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          "--inh-caps=-all", KORVI_CLI_EXE, "--data-dir", world->data_dir().string(),
                          "--resource-dir", res.string(), "--proxy-store", "file", "connect"},
                         world->root() / "user.out"));
  EXPECT_EQ(user.wait(30s), 1);
  const std::string out = test::read_file(world->root() / "user.out");
  // The one command that grants the right, for this very core.
  EXPECT_NE(out.find("Нет права CAP_NET_ADMIN для TUN: выполните sudo setcap cap_net_admin+ep " +
                     (res / "sing-box").string() + " или включите режим «Прокси» в разделе Защита"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fake_cores().empty());
}

}  // namespace
}  // namespace korvi::test

// Runs the tests inside a fresh network namespace when the system allows it, so the fake core's
// interface never reaches the machine's own network.
int main(int argc, char** argv) {
  // The variable is set before the program is replaced and inherited by the new process, so the
  // second pass skips this block instead of starting unshare again without end.
  if (std::getenv("KORVI_TEST_NETNS") == nullptr && ::geteuid() == 0 &&
      std::filesystem::exists("/usr/bin/unshare")) {
    ::setenv("KORVI_TEST_NETNS", "1", 1);
    std::vector<char*> args = {const_cast<char*>("/usr/bin/unshare"), const_cast<char*>("-n")};
    // readlink adds no terminator, so one byte is kept free for it. The link leads to the running
    // binary whatever argv[0] says.
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      args.push_back(self);
      // The arguments are copied before InitGoogleTest sees them, since it removes its own flags
      // from argv and a test filter would be lost.
      for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
      args.push_back(nullptr);
      ::execv(args[0], args.data());
    }
    ::unsetenv("KORVI_TEST_NETNS");  // unshare could not run: the tests skip
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Reached in the isolated process, and in the first one when it did not replace itself, as execv
  // returns only on failure.
  return RUN_ALL_TESTS();
}
