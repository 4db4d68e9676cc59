#pragma once
// The tunnel proof's fixed targets (1.1.1.1, 77.88.8.8, 8.8.8.8, 9.9.9.9 on port 443) inside the
// test's own network namespace: each address goes on lo and a listener there answers a ClientHello
// with a TLS alert, as a real server would, or (silent) accepts and says nothing. Outside a private
// namespace nothing is changed and ok() is false: the host's routes are never touched.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support/private_network.h"

namespace korvi::test {

inline const std::vector<std::string>& fixed_probe_addresses() {
  static const std::vector<std::string> a = {"1.1.1.1", "77.88.8.8", "8.8.8.8", "9.9.9.9"};
  return a;
}

// Puts address/32 on lo through rtnetlink; true when it is there afterwards.
inline bool add_loopback_address(const std::string& address) {
  in_addr addr{};
  if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) return false;
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  struct {
    nlmsghdr nh;
    ifaddrmsg ifa;
    char attrs[64];
  } req{};
  req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.nh.nlmsg_type = RTM_NEWADDR;
  req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_ACK;
  req.ifa.ifa_family = AF_INET;
  req.ifa.ifa_prefixlen = 32;
  req.ifa.ifa_scope = RT_SCOPE_UNIVERSE;
  req.ifa.ifa_index = ::if_nametoindex("lo");
  for (int type : {IFA_LOCAL, IFA_ADDRESS}) {
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
    rta->rta_type = static_cast<unsigned short>(type);
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(sizeof addr));
    std::memcpy(RTA_DATA(rta), &addr, sizeof addr);
    req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_ALIGN(rta->rta_len);
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool ok = ::sendto(fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
  char answer[512];
  ssize_t n = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
  ::close(fd);
  if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
  auto* nh = reinterpret_cast<nlmsghdr*>(answer);
  if (nh->nlmsg_type != NLMSG_ERROR) return false;
  int err = reinterpret_cast<nlmsgerr*>(NLMSG_DATA(nh))->error;
  return err == 0 || err == -EEXIST;
}

// Listens on port (0: a free one) at each address and answers a ClientHello with a TLS alert, as a
// real server would, or (silent) accepts and says nothing.
class ProbeTargetPeer {
 public:
  enum class Answer { tls_alert, silent };

  explicit ProbeTargetPeer(Answer answer = Answer::tls_alert,
                           const std::vector<std::string>& addresses = {"127.0.0.1"}, int port = 0)
      : answer_(answer), port_(port) {
    for (const auto& address : addresses) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      socklen_t len = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        error_ = "cannot listen on " + address + ":" + std::to_string(port_);
        return;
      }
      port_ = ntohs(a.sin_port);
      listeners_.push_back(fd);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ProbeTargetPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : listeners_) ::close(fd);
    for (int fd : held_) ::close(fd);
  }
  ProbeTargetPeer(const ProbeTargetPeer&) = delete;
  ProbeTargetPeer& operator=(const ProbeTargetPeer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // Connections that reached a target, and ClientHellos among them.
  int connections() const { return connections_; }
  int hellos() const { return hellos_; }

 private:
  void serve() {
    std::vector<pollfd> fds;
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        ++connections_;
        pollfd in{c, POLLIN, 0};
        unsigned char buf[4096];
        ssize_t n = ::poll(&in, 1, 3000) > 0 ? ::recv(c, buf, sizeof buf, 0) : 0;
        if (n > 0 && buf[0] == 0x16) ++hellos_;
        if (answer_ == Answer::silent) {
          held_.push_back(c);
          continue;
        }
        if (n > 0 && buf[0] == 0x16) ::send(c, "\x15\x03\x03\x00\x02\x02\x28", 7, MSG_NOSIGNAL);
        ::close(c);
      }
    }
  }

  Answer answer_;
  int port_;
  std::string error_;
  std::vector<int> listeners_;
  std::vector<int> held_;  // the serving thread's until the join
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> hellos_{0};
  std::thread thread_;
};

// The fixed targets on lo of this test's own namespace, each with a ProbeTargetPeer on port 443.
class FixedProbeTargets {
 public:
  using Answer = ProbeTargetPeer::Answer;
  explicit FixedProbeTargets(Answer answer = Answer::tls_alert) {
    if (!in_private_network()) {
      error_ = "no private network namespace";
      return;
    }
    for (const auto& address : fixed_probe_addresses()) {
      if (!add_loopback_address(address)) {
        error_ = "cannot put " + address + " on lo";
        return;
      }
    }
    peer_ = std::make_unique<ProbeTargetPeer>(answer, fixed_probe_addresses(), 443);
    if (!peer_->ok()) error_ = peer_->error();
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int connections() const { return peer_ ? peer_->connections() : 0; }
  int hellos() const { return peer_ ? peer_->hellos() : 0; }

 private:
  std::string error_;
  std::unique_ptr<ProbeTargetPeer> peer_;
};

}  // namespace korvi::test
