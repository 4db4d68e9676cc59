#pragma once
// Loopback peers for handshake measurements: one that accepts, a port that refuses, one that
// never answers (its accept queue is full, so further SYNs are dropped), and one that accepts and
// then says nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvi::test {

inline int bind_loopback(int port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline int port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Accepts every connection and closes it at once, or (held) keeps it open without sending a byte.
class AcceptingPeer {
 public:
  enum class Accepted { closed, held };
  explicit AcceptingPeer(Accepted what = Accepted::closed)
      : fd_(bind_loopback(0, what == Accepted::closed ? 4096 : 64)), port_(port_of(fd_)) {
    thread_ = std::thread([this, what] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        if (what == Accepted::held) {
          held_.push_back(c);
        } else {
          ::close(c);
        }
      }
    });
  }
  ~AcceptingPeer() { close(); }
  void close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    held_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;  // only the accepting thread touches it until the join
  std::thread thread_;
};

// Accepts every connection and keeps it open without sending a byte.
struct SilentPeer : AcceptingPeer {
  SilentPeer() : AcceptingPeer(Accepted::held) {}
};

// A port with nothing listening (taken from the system and released).
inline int refusing_port() {
  int fd = bind_loopback(0, 1);
  int port = port_of(fd);
  ::close(fd);
  return port;
}

// Listens but never accepts; filler connections fill its accept queue.
class BlackHolePeer {
 public:
  BlackHolePeer() : fd_(bind_loopback(0, 0)), port_(port_of(fd_)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 4; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    ::usleep(50000);
  }
  ~BlackHolePeer() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::vector<int> fillers_;
};

}  // namespace korvi::test
