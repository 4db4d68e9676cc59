#pragma once
// What the single connect and the many-at-once handshakes share: addresses, resolution, time.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/tcp_connect.h"

namespace korvi::platform::tcp {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

inline int to_poll_ms(double seconds) {
  if (seconds <= 0) return 0;
  double ms = seconds * 1000.0;
  if (ms > 2e9) return 2000000000;
  return std::max(1, static_cast<int>(ms + 0.999));
}

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Literal addresses need no resolver.
bool literal_address(const std::string& host, int port, Address& out);
std::vector<Address> resolve(const std::string& host, int port);

// Handshake time of every target, all at once (see TcpConnector::handshake_many).
std::vector<std::optional<double>> handshake_batch(const std::vector<ConnectTarget>& targets,
                                                   double timeout_s, double deadline_s);

}  // namespace korvi::platform::tcp
