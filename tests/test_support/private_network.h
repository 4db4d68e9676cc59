#pragma once
// Moves the test program into a network namespace of its own, with only a loopback interface, so
// the fixed local proxy ports and the orphan sweeps never meet another program's (or another
// test run's) cores. Without the right to do so, the tests share the host's loopback.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace korvi::test {

inline bool enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  ::close(fd);
  // The program's fixed local ports lie inside the ephemeral range: a test server or connection
  // that happened to get one would keep the core from listening there.
  std::ofstream("/proc/sys/net/ipv4/ip_local_reserved_ports") << "41088-41089\n";
  return up;
}

// True once the program runs in its own network namespace.
inline bool& in_private_network() {
  static bool inside = false;
  return inside;
}

class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    in_private_network() = enter_private_network();
    if (!in_private_network())
      std::fprintf(stderr, "note: no private network namespace (%s); using the host's loopback\n",
                   std::strerror(errno));
  }
};

}  // namespace korvi::test
