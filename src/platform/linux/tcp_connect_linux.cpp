/*
 * Makes TCP connections with a time limit, either to time the handshake or to hand back an open
 * stream. A host and port become a list of socket addresses, tried one after another with a
 * non-blocking connect until one succeeds. The socket stays non-blocking, so the stream polls
 * before each send and receive, and poll is what enforces its time-out.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/tcp_socket_linux.h"
#include "platform/tcp_connect.h"

namespace korvi::platform {

namespace tcp {

// Writes out only on success. The port must already be in range, as the cast would turn 65616 into
// 80; resolve() checks it first.
bool literal_address(const std::string& host, int port, Address& out) {
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return true;
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
    return true;
  }
  return false;
}

std::vector<Address> resolve(const std::string& host, int port) {
  std::vector<Address> out;
  if (host.empty() || port <= 0 || port > 65535) return out;
  Address lit;
  if (literal_address(host, port, lit)) {
    out.push_back(lit);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address addr;
    std::memcpy(&addr.storage, a->ai_addr, a->ai_addrlen);
    addr.length = a->ai_addrlen;
    out.push_back(addr);
  }
  ::freeaddrinfo(res);
  return out;
}

}  // namespace tcp

namespace {

using tcp::Address;
using tcp::Clock;
using tcp::ms_since;
using tcp::resolve;
using tcp::to_poll_ms;

// A connected non-blocking socket, or -1.
int connect_with_timeout(const Address& addr, double timeout_s) {
  int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.length);
  if (rc == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  // Fixed before the loop, so a poll interrupted by a signal resumes with the time left, not the
  // full time-out.
  auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
  while (true) {
    pollfd p{fd, POLLOUT, 0};
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // The wait is rounded up to whole milliseconds: 0.0004 s becomes 1, so the loop does not spin
    // on zero waits.
    int n = ::poll(&p, 1, to_poll_ms(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connection also wakes the poll; SO_ERROR tells it from an established one.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) break;
    return fd;
  }
  ::close(fd);
  return -1;
}

// Owns the descriptor. The time-out bounds each wait, not a whole send_all, which may run longer
// while bytes keep moving.
class PosixStream : public TcpStream {
 public:
  explicit PosixStream(int fd) : fd_(fd) {}
  ~PosixStream() override { ::close(fd_); }
  void set_timeout(double timeout_s) override { timeout_s_ = timeout_s; }

  bool send_all(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (!wait(POLLOUT)) return false;
      // With MSG_NOSIGNAL a write to a closed peer returns an error instead of raising SIGPIPE.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // max must be above zero: a zero-length receive also gives an empty string, which reads as the
  // peer's close.
  std::optional<std::string> recv_some(std::size_t max) override {
    std::string buf(max, '\0');
    while (true) {
      if (!wait(POLLIN)) return std::nullopt;
      ssize_t n = ::recv(fd_, buf.data(), max, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::nullopt;
      }
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
  }

 private:
  bool wait(short events) {
    pollfd p{fd_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, to_poll_ms(timeout_s_));
    } while (n < 0 && errno == EINTR);
    // Errors and hang-ups count as ready too; the send or receive that follows reports them.
    return n > 0;
  }

  int fd_;
  double timeout_s_ = 10.0;
};

class PosixConnector : public TcpConnector {
 public:
  // In tcp_connect_batch_linux.cpp.
  std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                    double timeout_s, double deadline_s) override {
    return tcp::handshake_batch(targets, timeout_s, deadline_s);
  }

  std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) override {
    auto start = Clock::now();
    // Time spent on failed addresses counts: if the first times out after 2 s and the second
    // answers in 30 ms, the result is about 2030.
    for (const auto& addr : resolve(host, port)) {
      int fd = connect_with_timeout(addr, timeout_s);
      if (fd >= 0) {
        auto end = Clock::now();
        ::close(fd);
        return ms_since(start, end);
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) override {
    for (const auto& addr : resolve(host, port)) {
      int fd = connect_with_timeout(addr, timeout_s);
      if (fd >= 0) {
        auto stream = std::make_unique<PosixStream>(fd);
        // The stream starts with the connect time-out instead of its 10 s default.
        stream->set_timeout(timeout_s);
        return stream;
      }
    }
    return nullptr;
  }
};

}  // namespace

TcpConnector& default_tcp_connector() {
  static PosixConnector connector;
  return connector;
}

}  // namespace korvi::platform
