// The socket header brings Winsock, which must come before anything that may include windows.h.
// clang-format off
#include "platform/win32/tcp_socket_win32.h"
// clang-format on

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/tcp_connect.h"

namespace korvi::platform {

namespace tcp {

void wsa_init() {
  static std::once_flag once;
  // Concurrent first callers wait here until startup has finished, so none reaches a socket call
  // too early.
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

bool is_literal(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Blocks for as long as the system lookup takes. Lengths are appended in step with the returned
// addresses, so callers pass an empty vector and use one index for both. A bad port, empty host or
// failed lookup gives an empty list.
std::vector<sockaddr_storage> resolve(const std::string& host, int port, std::vector<int>& lengths) {
  std::vector<sockaddr_storage> out;
  if (host.empty() || port <= 0 || port > 65535) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    // The address is copied into storage large enough for IPv4 or IPv6, because the source list is
    // freed below.
    sockaddr_storage s{};
    memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.push_back(s);
    lengths.push_back(static_cast<int>(a->ai_addrlen));
  }
  freeaddrinfo(res);
  return out;
}

SOCKET start_connect(const sockaddr_storage& addr, int len) {
  SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  u_long nb = 1;
  // Must come before connect(), which would otherwise block and leave the timeout to the system.
  ioctlsocket(s, FIONBIO, &nb);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return s;
  // WSAEWOULDBLOCK means the handshake is under way; any other error ends this attempt, and the
  // socket is closed here.
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool finished_ok(SOCKET s) {
  // SO_ERROR holds the outcome of a non-blocking connect: zero means connected.
  int err = 0;
  int len = sizeof err;
  return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
}

}  // namespace tcp

namespace {

using tcp::Clock;
using tcp::finished_ok;
using tcp::resolve;
using tcp::start_connect;
using tcp::to_ms;
using tcp::wsa_init;

// On success the caller owns the returned socket, which is still non-blocking; on timeout or
// refusal it is already closed.
SOCKET connect_with_timeout(const sockaddr_storage& addr, int len, double timeout_s) {
  SOCKET s = start_connect(addr, len);
  if (s == INVALID_SOCKET) return s;
  WSAPOLLFD p{s, POLLWRNORM, 0};
  if (WSAPoll(&p, 1, to_ms(timeout_s)) == 1 && (p.revents & POLLWRNORM) && finished_ok(s)) return s;
  closesocket(s);
  return INVALID_SOCKET;
}

// Owns the connected socket and closes it on destruction. The socket is non-blocking, so each
// transfer polls first.
class WinStream : public TcpStream {
 public:
  explicit WinStream(SOCKET s) : s_(s) {}
  ~WinStream() override { closesocket(s_); }
  // The limit applies to each wait, not to a whole transfer: a send needing three waits at 10 s
  // may take nearly 30 s.
  void set_timeout(double t) override { timeout_ = t; }
  bool send_all(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      WSAPOLLFD p{s_, POLLWRNORM, 0};
      if (WSAPoll(&p, 1, to_ms(timeout_)) != 1) return false;
      int n = send(s_, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
      if (n <= 0) return false;
      // send() may accept only part of the data, so the loop continues from the first unsent byte.
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Returns nullopt on timeout or error, and an empty string when the peer has closed its side;
  // callers must tell the two apart.
  std::optional<std::string> recv_some(std::size_t max) override {
    WSAPOLLFD p{s_, POLLRDNORM, 0};
    if (WSAPoll(&p, 1, to_ms(timeout_)) != 1) return std::nullopt;
    std::string buf(max, '\0');
    int n = recv(s_, buf.data(), static_cast<int>(max), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

 private:
  SOCKET s_;
  double timeout_ = 10.0;
};

class WinConnector : public TcpConnector {
 public:
  // In tcp_connect_batch_win32.cpp.
  std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                    double timeout_s, double deadline_s) override {
    return tcp::handshake_batch(targets, timeout_s, deadline_s);
  }

  // The clock starts before the lookup, so the result covers resolution and any addresses that
  // failed first. With two addresses and a 5 s limit, a call can take 10 s plus the lookup.
  std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) override {
    wsa_init();
    auto start = Clock::now();
    std::vector<int> lens;
    auto addrs = resolve(host, port, lens);
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      SOCKET s = connect_with_timeout(addrs[i], lens[i], timeout_s);
      if (s != INVALID_SOCKET) {
        auto end = Clock::now();
        closesocket(s);
        return std::chrono::duration<double, std::milli>(end - start).count();
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) override {
    wsa_init();
    std::vector<int> lens;
    auto addrs = resolve(host, port, lens);
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      SOCKET s = connect_with_timeout(addrs[i], lens[i], timeout_s);
      if (s != INVALID_SOCKET) {
        // The stream takes over the socket here, and the connect timeout becomes its initial limit
        // for reads and writes.
        auto stream = std::make_unique<WinStream>(s);
        stream->set_timeout(timeout_s);
        return stream;
      }
    }
    return nullptr;
  }
};

}  // namespace

TcpConnector& default_tcp_connector() {
  // Built on first use and shared by all callers; the connector has no fields of its own.
  static WinConnector connector;
  return connector;
}

}  // namespace korvi::platform
