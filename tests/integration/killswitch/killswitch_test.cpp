/*
 * Runs korvi-cli in a network namespace of its own and probes, from inside that namespace, whether
 * a plain TCP connection still gets out. A veth pair joins it to the test's namespace, where a
 * vless node, an HTTP server and a plain TCP server listen. The fixture needs the namespaces and
 * the node up before the client's data folder is made, and a test writes the server list before it
 * starts the client. Probe results, client output, the log and the killswitch subcommand then show
 * when the firewall table stands and when it is gone. The last test checks only the ruleset text.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/linux/nft_ruleset.h"
#include "test_support/connect_client.h"
#include "test_support/private_network.h"

namespace korvi::test {

using app::json;
namespace {

// GoogleTest takes ownership of the environment. The variable is there so that registration
// happens during static initialization, before the tests run.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

using namespace std::chrono_literals;

// Addresses outside every local range, so the bypass of local networks never lets them through.
constexpr const char* kInternet4 = "198.18.0.2";
constexpr const char* kInternet6 = "2001:db8:18::2";

bool nft_installed() {
  return std::filesystem::exists("/usr/sbin/nft") || std::filesystem::exists("/sbin/nft");
}

// A TCP server on every address of this namespace that says "direct" and closes.
class DirectServer {
 public:
  // A failed bind, listen or getsockname leaves port_ at 0 and starts no thread; the fixture
  // asserts port() > 0 to catch that.
  DirectServer() {
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With IPV6_V6ONLY off, one socket takes IPv4 connections too, as mapped addresses, so both
    // probes can use the same port number.
    int zero = 0, one = 1;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    // The port in the address is still 0, so the kernel picks a free one and getsockname reads it
    // back.
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin6_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit is what lets the thread notice stop_ when nobody connects; a blocking
        // accept would hang the join in the destructor.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        [[maybe_unused]] auto n = ::write(c, "direct", 6);
        ::close(c);
      }
    });
  }
  ~DirectServer() {
    // The order matters: the thread polls fd_ until it ends, so the socket is closed only after
    // the join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // The destructor writes it while the thread reads it. fd_ and port_ need no atomics because they
  // are set before the thread starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The client namespace, held by a sleeping process, joined to this one by a veth pair.
class NamespacePair {
 public:
  // Makes the namespace, then the link and the addresses on this side, then the client's side. On
  // failure it returns false with the failing step in error.
  bool start(std::string* error) {
    // unshare replaces itself with sleep without forking, so holder_.pid() is the process inside
    // the new namespace. After ten minutes sleep ends and ns_path() stops resolving.
    if (!holder_.start({"/usr/bin/unshare", "-n", "/bin/sleep", "600"}, {})) return fail(error, "unshare");
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net");
    // The process starts out in this namespace and leaves it a moment later. Using its pid before
    // the link differs from our own would put the peer interface on the wrong side. A link that
    // cannot be read counts as not ready yet.
    if (!eventually(
            [&] {
              std::error_code ec;
              auto ns = std::filesystem::read_symlink(ns_path(), ec);
              return !ec && ns != own;
            },
            5s))
      return fail(error, "no client namespace");
    const std::string pid = std::to_string(holder_.pid());
    // The peer kvc0 is created directly in the namespace of pid, so it never has to be moved.
    // nodad skips duplicate address detection, which would otherwise keep the IPv6 address
    // unusable for a while after it is added.
    const std::vector<std::vector<std::string>> here = {
        {"/usr/sbin/ip", "link", "add", "kvi0", "type", "veth", "peer", "name", "kvc0", "netns", pid},
        {"/usr/sbin/ip", "addr", "add", std::string(kInternet4) + "/24", "dev", "kvi0"},
        {"/usr/sbin/ip", "-6", "addr", "add", std::string(kInternet6) + "/64", "dev", "kvi0", "nodad"},
        {"/usr/sbin/ip", "link", "set", "kvi0", "up"}};
    for (const auto& argv : here)
      if (run_program(argv, {}) != 0) return fail(error, argv[2] + " " + argv[3]);
    // A new network namespace starts with its loopback down, and local ports need it up. The
    // reserved range keeps the kernel from handing out 41088 and 41089 as source ports, so they
    // stay free for an explicit bind. The setting is per namespace, hence set from inside.
    const std::vector<std::vector<std::string>> there = {
        {"/usr/sbin/ip", "link", "set", "lo", "up"},
        {"/usr/sbin/ip", "addr", "add", "198.18.0.1/24", "dev", "kvc0"},
        {"/usr/sbin/ip", "-6", "addr", "add", "2001:db8:18::1/64", "dev", "kvc0", "nodad"},
        {"/usr/sbin/ip", "link", "set", "kvc0", "up"},
        {"/usr/sbin/sysctl", "-q", "-w", "net.ipv4.ip_local_reserved_ports=41088-41089"}};
    for (const auto& argv : there)
      if (run_program(in_client(argv), {}) != 0) return fail(error, "client: " + argv[1] + " " + argv[2]);
    return true;
  }

  std::string ns_path() const { return "/proc/" + std::to_string(holder_.pid()) + "/ns/net"; }
  // Only the network namespace is switched, so file paths mean the same on both sides. nsenter
  // replaces itself with the command, so a signal sent to the started pid reaches the command. For
  // example {"/usr/sbin/ip", "link"} becomes nsenter --net=/proc/<pid>/ns/net /usr/sbin/ip link.
  std::vector<std::string> in_client(const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {"/usr/bin/nsenter", "--net=" + ns_path()};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

  // A plain TCP connection from the client namespace, past any proxy: true when the server's word
  // came back.
  bool direct_reaches(const std::string& address, int port) const {
    const int ns = ::open(ns_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return false;
    const bool v6 = address.find(':') != std::string::npos;
    // Large enough and suitably aligned for either family; len tells connect how much of it is
    // used.
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&sa);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&sa);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    // setns moves the calling thread, so it is done in a child and the test itself stays where its
    // servers are. The child leaves through _exit, which skips the test program's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Exit codes tell the cases apart: 0 the word came back, 1 no connection, 2 a wrong answer,
      // 3 the namespace was not entered. The caller folds all but 0 into false.
      if (::setns(ns, CLONE_NEWNET) != 0) ::_exit(3);
      ::alarm(4);  // a dropped packet must not hang the test
      int fd = ::socket(sa.ss_family, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) ::_exit(1);
      char buf[16] = {};
      // One byte is held back so that the zeroed buffer always ends in a null and can be read as a
      // string.
      const ssize_t n = ::read(fd, buf, sizeof buf - 1);
      ::_exit(n == 6 && std::string(buf) == "direct" ? 0 : 2);
    }
    ::close(ns);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // When the alarm fires the child dies from a signal, WIFEXITED is false, and the probe reports
    // "not reached" after about four seconds.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
  }
  // The namespace lives only while something holds it; this process does so between the commands
  // run inside.
  ChildProcess holder_;
};

// A vless node on every address of this namespace that sends everything to target.
class OpenNode {
 public:
  // target_port is a port on this namespace's loopback: the node, not the client, opens the final
  // connection, so the target need not be reachable over the veth pair.
  bool start(int target_port) {
    port_ = free_loopback_port();
    json config = {
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         json::array(
             {{{"listen", "0.0.0.0"},
               {"port", port_},
               {"protocol", "vless"},
               {"settings", {{"clients", json::array({{{"id", V2rayNode::kUuid}}})}, {"decryption", "none"}}},
               {"streamSettings", {{"network", "tcp"}, {"security", "none"}}}}})},
        {"outbounds",
         json::array({{{"protocol", "freedom"},
                       {"settings", {{"redirect", "127.0.0.1:" + std::to_string(target_port)}}}}})}};
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before v2ray opens it.
    std::ofstream(dir_.path() / "node.json") << config.dump(2);
    if (!process_.start({KORVI_V2RAY_EXECUTABLE, "-config", (dir_.path() / "node.json").string()},
                        dir_.path() / "node.log"))
      return false;
    return wait_for_port(port_, 10s, &process_);
  }
  pid_t pid() const { return process_.pid(); }
  json node() const {
    return {{"name", "Узел"},   {"country", "Тест"},      {"ip", kInternet4}, {"port", port_},
            {"proto", "vless"}, {"id", V2rayNode::kUuid}, {"type", "tcp"},    {"security", "none"}};
  }

 private:
  // Declared before process_, so it is destroyed after it and the folder outlasts the process
  // object that uses it.
  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
};

class KillSwitchTest : public ::testing::Test {
 protected:
  // A missing tool skips the test, while a setup step that breaks fails it. After a skip the test
  // body does not run but TearDown does, with world still null.
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs network namespaces";
    if (!v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    if (!nft_installed()) GTEST_SKIP() << "nft is not installed (scripts/bootstrap installs it)";
    if (!std::filesystem::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    std::string error;
    ASSERT_TRUE(pair.start(&error)) << error;
    // server has listened since the fixture was constructed, so its port is already known here.
    ASSERT_TRUE(node.start(server.port()));
    ASSERT_GT(direct.port(), 0);
    world = std::make_unique<ConnectClientWorld>();
  }
  void TearDown() override {
    if (world) world->stop_client(SIGKILL, 5s);
  }

  // korvi-cli in the client namespace; prefix runs before it (setpriv).
  bool start_client(const std::vector<std::string>& prefix = {}) {
    // The prefix ends up after nsenter: the namespace is entered with full rights, and only then
    // does setpriv reduce them for the client.
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {KORVI_CLI_EXE, "--data-dir", world->data_dir().string(), "--resource-dir",
                             KORVI_XRAY_SHIM_DIR, "--proxy-store", "gnome", "connect", "--mode", "proxy"});
    // One test starts the client twice; without this, wait_output could match text left by the
    // first run.
    std::filesystem::remove(world->output_file());
    return world->client().start(pair.in_client(argv), world->output_file());
  }
  // korvi-cli killswitch ... in the client namespace: its exit code and output.
  std::pair<int, std::string> killswitch(const std::string& action) {
    const auto out = world->root() / "killswitch.out";
    std::filesystem::remove(out);
    int rc = run_program(
        pair.in_client({KORVI_CLI_EXE, "--data-dir", world->data_dir().string(), "killswitch", action}), out);
    return {rc, read_file(out)};
  }
  // IPv4 and IPv6 both: true when each reaches the server, false when neither does; a mix fails.
  bool direct_open() {
    // The probes run one after the other, so a blocked result can take up to about eight seconds.
    // A mix records a failure and returns false.
    const bool v4 = pair.direct_reaches(kInternet4, direct.port());
    const bool v6 = pair.direct_reaches(kInternet6, direct.port());
    EXPECT_EQ(v4, v6) << "IPv4 and IPv6 disagree";
    return v4 && v6;
  }
  // Loads a table with no client behind it, as if the program and its watcher had both died. The
  // empty node list and false give a table without node or local network exceptions. A failed
  // ASSERT leaves only this helper, so the callers check direct_open() next.
  void leave_table() {
    const auto rules = world->root() / "left.nft";
    std::ofstream(rules) << platform::nft_ruleset({}, false, nullptr).value();
    ASSERT_EQ(run_program(pair.in_client({"/usr/sbin/nft", "-f", rules.string()}), {}), 0);
  }

  // Members are destroyed in reverse order: the client's world goes first, then the node and the
  // servers, and the namespaces last.
  NamespacePair pair;
  HttpServer server{"korvi-through-the-node"};
  DirectServer direct;
  OpenNode node;
  std::unique_ptr<ConnectClientWorld> world;
};

TEST_F(KillSwitchTest, DirectTrafficIsBlockedWhileConnectedAndLostAndFlowsAfterTheEnd) {
  // The baseline: without it, a broken link would look just like a working block later on.
  ASSERT_TRUE(direct_open()) << "the namespaces do not reach each other";
  world->write_servers({node.node()});
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  // The node and the plain server share one address and differ only in port, so a rule that let
  // the whole address through would fail here.
  EXPECT_FALSE(direct_open()) << "connected";
  auto [rc, status] = killswitch("status");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(status.find("Брандмауэр Kill Switch установлен"), std::string::npos) << status;
  EXPECT_NE(status.find(std::string("ip daddr ") + kInternet4 + " tcp dport"), std::string::npos) << status;

  // Lost and staying lost: the node stops answering, so the reconnect run hangs in its proof
  // (a client with nothing left to try would exit and take the table with it).
  ::kill(node.pid(), SIGSTOP);
  auto cores = world->core_processes();
  // Also guards the index below.
  ASSERT_EQ(cores.size(), 1u);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(world->wait_output("СОЕДИНЕНИЕ ПОТЕРЯНО", 1, 10s)) << world->output();
  EXPECT_FALSE(direct_open()) << "lost";
  ASSERT_TRUE(world->wait_output("Обрыв связи. Переподключение 1/3...", 1, 5s)) << world->output();
  EXPECT_FALSE(direct_open()) << "reconnecting";
  ::kill(node.pid(), SIGCONT);

  // A normal end must have removed the table by the time the client exits, so the next check is
  // made once, without polling.
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
  EXPECT_TRUE(direct_open()) << "after the end";
  EXPECT_NE(killswitch("status").second.find("не установлен"), std::string::npos);
}

// Covers three ways a table can go when the client did not remove it itself: after the kill, at
// the next start, and by the off command.
TEST_F(KillSwitchTest, AKilledProgramsTableIsRemovedByItsWatcherOrAtTheNextStart) {
  world->write_servers({node.node()});
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  ASSERT_FALSE(direct_open());
  const auto killed = std::chrono::steady_clock::now();
  // SIGKILL leaves the client no chance to clean up, so whatever removes the table has to be
  // outside that process.
  world->stop_client(SIGKILL);
  // Polls IPv4 only; both families are checked below. A blocked attempt can last four seconds, so
  // the recorded time is an upper bound and not an exact one.
  EXPECT_TRUE(eventually([&] { return pair.direct_reaches(kInternet4, direct.port()); }, 10s));
  RecordProperty("table_gone_after_kill_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - killed)
                                      .count()));
  EXPECT_TRUE(direct_open());
  EXPECT_TRUE(
      eventually([&] { return world->app_log().find("не сняв брандмауэр") != std::string::npos; }, 5s))
      << world->app_log();

  // A table whose watcher died too: the next start removes it; with the switch off none comes back.
  leave_table();
  ASSERT_FALSE(direct_open());
  world->write_servers({node.node()}, json{{"killswitch", false}});
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  // Open while connected proves two things at once: the leftover table is gone and the disabled
  // switch added no new one.
  EXPECT_TRUE(direct_open());
  EXPECT_NE(world->app_log().find("Снят брандмауэр Kill Switch, оставленный аварийным завершением."),
            std::string::npos);
  EXPECT_EQ(world->stop_client(SIGTERM), 0);

  // And by hand.
  leave_table();
  ASSERT_FALSE(direct_open());
  // No client is running at this point, so the command has to remove the table by itself.
  auto [rc, out] = killswitch("off");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("Брандмауэр Kill Switch снят."), std::string::npos) << out;
  EXPECT_TRUE(direct_open());
}

TEST_F(KillSwitchTest, WithoutTheRightTheSessionStillConnectsAndSaysWhy) {
  world->write_servers({node.node()});
  // A capability dropped from the bounding set cannot be regained through exec, even by root, so
  // the client really runs without it.
  ASSERT_TRUE(start_client({"/usr/bin/setpriv", "--bounding-set=-net_admin", "--"}));
  ASSERT_TRUE(world->wait_output("ЗАЩИЩЕНО · Узел:")) << world->output();
  EXPECT_TRUE(world->wait_output("» Kill Switch: нет прав на брандмауэр — выдайте CAP_NET_ADMIN", 1, 5s))
      << world->output();
  EXPECT_NE(world->app_log().find("Kill Switch: нет прав на брандмауэр"), std::string::npos);
  EXPECT_EQ(world->stop_client(SIGTERM), 0);
}

// The ruleset text: numeric addresses only, each printed back by the system.
TEST(NftRuleset, AddressesAreCheckedAndRewrittenNeverPassedThrough) {
  struct Case {
    std::string address;
    int port;
    const char* expect;  // a line of the text, or nothing when refused
  };
  // Extra text or a trailing newline gets the whole address refused, not trimmed. The IPv6 case
  // goes in with capitals and spare zeros and comes out as 2001:db8::1. Ports 0 and 65536 sit just
  // outside the valid range of 1 to 65535.
  const std::vector<Case> cases = {
      {"203.0.113.7", 443, "ip daddr 203.0.113.7 tcp dport 443 accept"},
      {"2001:DB8:0:0::1", 8443, "ip6 daddr 2001:db8::1 udp dport 8443 accept"},
      {"example.com", 443, nullptr},
      {"1.2.3.4; flush ruleset", 443, nullptr},
      {"1.2.3.4\n", 443, nullptr},
      {"1.2.3.4", 0, nullptr},
      {"1.2.3.4", 65536, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::string error;
    auto text = platform::nft_ruleset({{c.address, c.port}}, false, &error);
    if (!c.expect) {
      EXPECT_FALSE(text.has_value());
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(text.has_value()) << error;
    EXPECT_NE(text->find(c.expect), std::string::npos) << *text;
    // Local ranges must be absent when the second argument is false; the same ranges are expected
    // below, where it is true.
    EXPECT_EQ(text->find("10.0.0.0/8"), std::string::npos);
  }
  auto lan = platform::nft_ruleset({}, true, nullptr);
  ASSERT_TRUE(lan.has_value());
  EXPECT_NE(lan->find("ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept"),
            std::string::npos);
  EXPECT_NE(lan->find("ip6 daddr { fe80::/10, fc00::/7 } accept"), std::string::npos);
}

}  // namespace
}  // namespace korvi::test
