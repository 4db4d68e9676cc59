#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/environment.h"
#include "engine/application.h"
#include "platform/admin.h"
#include "platform/net_interfaces.h"
#include "test_support/fake_application.h"
#include "test_support/files.h"
#include "test_support/private_network.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"
#include "unit/engine_app/recording_app_display.h"

namespace korvi::test {

using app::json, app::set_data_dir;
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

constexpr const char* kSetcap = "/usr/sbin/setcap";

class TunRight : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "file capabilities need root to set";
    if (!fs::exists(kSetcap))
      GTEST_SKIP() << "setcap is not installed (scripts/bootstrap installs libcap2-bin)";
  }
  // A copy of a real program, with the capabilities given (none when empty).
  fs::path core_copy(const std::string& name, const std::string& caps) {
    const fs::path p = dir.path() / name;
    fs::copy_file("/bin/true", p, fs::copy_options::overwrite_existing);
    if (!caps.empty()) {
      EXPECT_EQ(run_program({kSetcap, caps, p.string()}, dir.path() / "setcap.log"), 0)
          << read_file(dir.path() / "setcap.log");
    }
    return p;
  }
  TempDir dir;
};

TEST_F(TunRight, OnlyAnEffectiveNetAdminFileCapabilityCounts) {
  struct Case {
    const char* caps;
    bool holds;
  };
  for (const Case& c : {Case{"", false}, Case{"cap_net_admin+ep", true}, Case{"cap_net_admin+p", false},
                        Case{"cap_net_raw+ep", false}, Case{"cap_net_admin,cap_net_raw+ep", true}}) {
    SCOPED_TRACE(c.caps);
    EXPECT_EQ(
        platform::core_holds_tun_right(core_copy(std::string("sing-box-") + (c.holds ? "y" : "n"), c.caps)),
        c.holds);
  }
  EXPECT_FALSE(platform::core_holds_tun_right(dir.path() / "missing"));
}

TEST_F(TunRight, TheMessageNamesTheOneCommandThatGrantsIt) {
  EXPECT_EQ(platform::tun_right_missing_text("/usr/bin/sing-box"),
            "Нет права CAP_NET_ADMIN для TUN: выполните sudo setcap cap_net_admin+ep /usr/bin/sing-box или "
            "включите режим «Прокси» в разделе Защита");
  // A path a shell would split is quoted, so the command can be pasted as it stands.
  EXPECT_EQ(platform::tun_right_missing_text("/opt/VPN KORVI/it's/sing-box"),
            "Нет права CAP_NET_ADMIN для TUN: выполните sudo setcap cap_net_admin+ep '/opt/VPN "
            "KORVI/it'\\''s/sing-box' "
            "или включите режим «Прокси» в разделе Защита");
}

// Under sudo the program goes on as the calling user with only CAP_NET_ADMIN, which reaches the
// TUN core (as an ambient capability) and no other child.
TEST_F(TunRight, ASudoStartGoesOnAsTheUserAndHandsTheRightToTheTunCoreOnly) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path out = dir.path() / "out";
  const fs::path program = dir.path() / "program";
  fs::create_directories(out);
  fs::create_directories(program);  // root's, as an installed program folder is
  fs::permissions(out, fs::perms::all);
  ScopedEnv uid("SUDO_UID", std::to_string(nobody->pw_uid));
  ScopedEnv gid("SUDO_GID", std::to_string(nobody->pw_gid));
  ScopedEnv home("HOME", "/root");
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ASSERT_EQ(run_program({KORVI_TUN_RIGHT_HELPER, program.string(), out.string()}, dir.path() / "helper.log"),
            0);
  const std::string text = read_file(dir.path() / "helper.log");
  const std::string id = std::to_string(nobody->pw_uid);
  EXPECT_NE(text.find("settled=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("uid=" + id + " euid=" + id + " gid=" + std::to_string(nobody->pw_gid)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("admin=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("home=" + std::string(nobody->pw_dir) + "\n"), std::string::npos) << text;
  // Not the program folder root could write to: the user's own data folder.
  EXPECT_NE(text.find("data=" + std::string(nobody->pw_dir) + "/.local/share/VPN_KORVI\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("with=CapEff: 0000000000001000 CapAmb: 0000000000001000"), std::string::npos) << text;
  EXPECT_NE(text.find("without=CapEff: 0000000000000000 CapAmb: 0000000000000000"), std::string::npos)
      << text;

  // Without sudo nothing changes.
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  ASSERT_EQ(run_program({KORVI_TUN_RIGHT_HELPER, program.string(), out.string()}, dir.path() / "root.log"),
            0);
  const std::string as_root = read_file(dir.path() / "root.log");
  EXPECT_NE(as_root.find("settled=0\nuid=0 euid=0"), std::string::npos) << as_root;
  EXPECT_NE(as_root.find("data=" + program.string() + "\n"), std::string::npos) << as_root;
}

class FirstStart : public TunRight {
 protected:
  void SetUp() override {
    TunRight::SetUp();
    if (IsSkipped()) return;
    set_data_dir(data());
    fs::create_directories(data());
  }
  fs::path data() const { return dir.path() / "data"; }
  std::string start_mode() {
    RecordingAppDisplay display;
    FakePlatform fakes;
    auto app = make_fake_application(display, fakes, data());
    const std::string mode = app->state().vpn_mode_now();
    app.reset();
    return mode;
  }
  std::string saved_mode() { return json::parse(read_file(data() / "servers.json")).value("mode", ""); }
};

TEST_F(FirstStart, TakesProxyModeOnlyWhereTunCannotWork) {
  // No sing-box at all.
  EXPECT_EQ(start_mode(), "proxy");
  EXPECT_EQ(saved_mode(), "proxy");
  EXPECT_NE(
      read_file(data() / "app.log").find("Первый запуск: режим TUN здесь не работает (sing-box не найден)"),
      std::string::npos);

  // A later start keeps what the file says, whatever the rights.
  json s = json::parse(read_file(data() / "servers.json"));
  s["mode"] = "tun";
  std::ofstream(data() / "servers.json") << s.dump(4);
  EXPECT_EQ(start_mode(), "tun");

  // sing-box without its right, then with it.
  fs::remove(data() / "servers.json");
  fs::copy_file("/bin/true", data() / "sing-box");
  EXPECT_EQ(start_mode(), "proxy");
  fs::remove(data() / "servers.json");
  ASSERT_EQ(run_program({kSetcap, "cap_net_admin+ep", (data() / "sing-box").string()}, dir.path() / "s.log"),
            0);
  EXPECT_EQ(start_mode(), "tun");
}

// Every byte of a TUN session passes the tunnel's interface and then the link below it: the
// tunnel's own interface is left out, every other one stays.
TEST(TunnelCounters, TheTunnelsInterfaceIsLeftOutAndNoOtherOne) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  const TempDir dir;
  const fs::path log = dir.path() / "ip.log";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"link", "add", "ktun0", "type", "veth", "peer", "name", "kpeer0"},
           {"addr", "add", "172.19.0.1/30", "dev", "ktun0"},
           {"link", "set", "ktun0", "up"},
           {"link", "set", "kpeer0", "up"},
           {"neigh", "add", "172.19.0.2", "lladdr", "02:00:00:00:00:02", "dev", "ktun0"}}) {
    std::vector<std::string> argv = {"/usr/sbin/ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(run_program(argv, log), 0) << read_file(log);
  }
  // Traffic through the "tunnel": out of ktun0, into its peer.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  ::inet_pton(AF_INET, "172.19.0.2", &to.sin_addr);
  const std::string payload(1000, 'k');
  for (int i = 0; i < 20; ++i)
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // /proc/net/dev is this namespace's; /sys/class/net would be the host's.
  auto stat = [](const std::string& name, const char* what) {
    std::istringstream dev(read_file("/proc/net/dev"));
    std::string line;
    while (std::getline(dev, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || line.substr(0, colon).find(name) == std::string::npos) continue;
      std::istringstream fields(line.substr(colon + 1));
      unsigned long long v[9] = {0};
      for (auto& x : v) fields >> x;
      return std::string(what) == "rx_bytes" ? v[0] : v[8];
    }
    return 0ULL;
  };
  auto& nets = platform::default_net_interfaces();
  const auto all = nets.byte_counters();
  const auto beside = nets.byte_counters_beside_tunnel("172.19.0.");
  ASSERT_TRUE(all && beside);
  const unsigned long long tun_tx = stat("ktun0", "tx_bytes");
  EXPECT_GE(tun_tx, 20'000u);
  EXPECT_GE(stat("kpeer0", "rx_bytes"), 20'000u);
  EXPECT_EQ(all->sent - beside->sent, tun_tx);
  EXPECT_EQ(all->received - beside->received, stat("ktun0", "rx_bytes"));
  // The peer's bytes are still counted; without a tunnel nothing is left out.
  EXPECT_GE(beside->received, stat("kpeer0", "rx_bytes"));
  const auto none = nets.byte_counters_beside_tunnel("10.250.");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->sent, all->sent);
  EXPECT_EQ(none->received, all->received);
  run_program({"/usr/sbin/ip", "link", "del", "ktun0"}, log);
}

}  // namespace
}  // namespace korvi::test
