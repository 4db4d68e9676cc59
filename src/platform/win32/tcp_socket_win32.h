#pragma once
// What the single connect and the many-at-once handshakes share.
// Winsock must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/tcp_connect.h"

namespace korvi::platform::tcp {

using Clock = std::chrono::steady_clock;

void wsa_init();

inline int to_ms(double s) {
  return s <= 0 ? 0 : std::max(1, static_cast<int>(s * 1000.0 + 0.999));
}

// A literal address needs no lookup, so it is not queued behind names.
bool is_literal(const std::string& host);
std::vector<sockaddr_storage> resolve(const std::string& host, int port, std::vector<int>& lengths);
// A non-blocking connect under way (or done), or INVALID_SOCKET.
SOCKET start_connect(const sockaddr_storage& addr, int len);
bool finished_ok(SOCKET s);

// Handshake time of every target, all at once (see TcpConnector::handshake_many).
std::vector<std::optional<double>> handshake_batch(const std::vector<ConnectTarget>& targets,
                                                   double timeout_s, double deadline_s);

}  // namespace korvi::platform::tcp
