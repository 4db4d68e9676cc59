#pragma once
#include <string>
#include <vector>

namespace korvi::platform {

struct TcpListener {
  std::string local_address;  // text form, IPv4 or IPv6
  int port = 0;
  int pid = 0;  // 0 when the owner is unknown
};

class TcpListenerTable {
 public:
  virtual ~TcpListenerTable() = default;
  // Listening TCP sockets (IPv4 and IPv6) on any of the given ports. A failure part-way gives
  // what was gathered so far.
  virtual std::vector<TcpListener> listeners_on(const std::vector<int>& ports) = 0;
};

TcpListenerTable& default_tcp_listener_table();

}  // namespace korvi::platform
