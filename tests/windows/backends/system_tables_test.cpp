// The listener table, interface counters and known folders as the real system reports them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/net_interfaces.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/tcp_listeners.h"
#include "platform/wine.h"
#include "test_support/scoped_env.h"
#include "windows/backends/helper.h"

namespace korvi {
namespace {

// Winsock has to be started before the first socket call, and each successful WSAStartup needs its
// own WSACleanup. The test declares this object ahead of its listeners, so it is destroyed after
// them and their closesocket calls still find Winsock running.
struct Winsock {
  Winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~Winsock() { WSACleanup(); }
};

// A listening socket on a free loopback port.
class Listener {
 public:
  // The port in addr stays zero, which makes bind pick a free one. getsockname then writes the
  // chosen address back over addr, and the port is read from there. The constructor does not throw
  // on failure, so a test checks ok() before it uses port().
  explicit Listener(int family) {
    sock_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage addr{};
    int len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    // The chain stops at the first call that fails. len goes in as the size of the family's own
    // address struct; getsockname takes it as the buffer size and updates it.
    ok_ = sock_ != INVALID_SOCKET && bind(sock_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
          listen(sock_, 4) == 0 && getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  ~Listener() {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  bool ok_ = false;
  int port_ = 0;
};

TEST(WindowsTcpTable, FindsOwnListenersOnBothFamiliesAndOnlyOnTheAskedPorts) {
  Winsock ws;
  Listener v4(AF_INET);
  Listener v6(AF_INET6);
  ASSERT_TRUE(v4.ok());
  ASSERT_TRUE(v6.ok());
  auto& table = platform::default_tcp_listener_table();
  const int me = static_cast<int>(GetCurrentProcessId());
  // Wine cannot tell the owner of a socket and reports 0; Windows must name this process.
  auto owner_ok = [&](int pid) { return pid == me || (pid == 0 && platform::running_under_wine()); };

  // Both ports go in one call, so a single result must hold the IPv4 and the IPv6 rows.
  const auto found = table.listeners_on({v4.port(), v6.port()});
  auto at = [&](const std::string& address, int port) {
    return std::find_if(found.begin(), found.end(),
                        [&](const auto& l) { return l.local_address == address && l.port == port; });
  };
  const auto a = at("127.0.0.1", v4.port());
  ASSERT_NE(a, found.end());
  EXPECT_PRED1(owner_ok, a->pid);
  const auto b = at("::1", v6.port());
  ASSERT_NE(b, found.end());
  EXPECT_PRED1(owner_ok, b->pid);
  for (const auto& l : found) EXPECT_TRUE(l.port == v4.port() || l.port == v6.port()) << l.port;

  // No ports asked for means no rows, not the whole table.
  EXPECT_TRUE(table.listeners_on({}).empty());
  // Held by pointer so that the socket can be closed in the middle of the test while ws stays
  // alive.
  auto closed = std::make_unique<Listener>(AF_INET);
  ASSERT_TRUE(closed->ok());
  const int port = closed->port();
  // One row before closing shows that the empty result afterwards comes from the close and not
  // from a port that was never listed.
  ASSERT_EQ(table.listeners_on({port}).size(), 1u);
  closed.reset();
  EXPECT_TRUE(table.listeners_on({port}).empty()) << "a closed socket is no listener";
}

TEST(WindowsInterfaces, AddressesAndCountersAreRead) {
  auto& ifs = platform::default_net_interfaces();
  auto addresses = ifs.addresses();
  ASSERT_TRUE(addresses);
  EXPECT_FALSE(addresses->empty());
  for (const auto& a : *addresses) EXPECT_FALSE(a.address.empty());
  auto first = ifs.byte_counters();
  ASSERT_TRUE(first);
  // Other traffic may pass between the two reads, so the test compares with >= and not for
  // equality.
  auto second = ifs.byte_counters();
  ASSERT_TRUE(second);
  // Counters only grow.
  EXPECT_GE(second->received, first->received);
  EXPECT_GE(second->sent, first->sent);
}

TEST(WindowsKnownFolders, EnvironmentFirstThenTheSystemsFolders) {
  EXPECT_TRUE(std::filesystem::exists(test::helper_exe())) << path_text(platform::executable_dir());
  const auto home = platform::home_dir();
  ASSERT_TRUE(home.is_absolute()) << path_text(home);
  EXPECT_TRUE(std::filesystem::is_directory(home)) << path_text(home);
  const auto app_data = platform::user_app_data_dir();
  EXPECT_TRUE(app_data.is_absolute()) << path_text(app_data);
  {
    test::ScopedEnv local("LOCALAPPDATA", "C:\\Данные\\Пётр");
    test::ScopedEnv profile("USERPROFILE", "C:\\Профиль");
    // The values must come back as given, whether or not such folders exist; the Cyrillic names
    // also show that no character is lost on the way.
    EXPECT_EQ(platform::user_app_data_dir(), text_path("C:\\Данные\\Пётр"));
    EXPECT_EQ(platform::home_dir(), text_path("C:\\Профиль"));
  }
  {
    test::ScopedEnv local("LOCALAPPDATA", std::nullopt);
    test::ScopedEnv profile("USERPROFILE", std::nullopt);
    // The profile folder from the system, and the data root falls back to it.
    const auto from_system = platform::home_dir();
    EXPECT_TRUE(from_system.is_absolute()) << path_text(from_system);
    EXPECT_EQ(platform::user_app_data_dir(), from_system);
  }
}

}  // namespace
}  // namespace korvi
