#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

// An open TCP connection; closed when the object goes.
class TcpStream {
 public:
  virtual ~TcpStream() = default;
  // Time-out for every later send and receive.
  virtual void set_timeout(double timeout_s) = 0;
  virtual bool send_all(const std::string& bytes) = 0;
  // One receive of up to max bytes; absent on error or time-out, "" when the peer closed.
  virtual std::optional<std::string> recv_some(std::size_t max) = 0;
};

struct ConnectTarget {
  std::string host;  // name or literal address
  int port = 0;
};

class TcpConnector {
 public:
  virtual ~TcpConnector() = default;
  // Resolves host (not bounded by the timeout) and tries its addresses in the resolver's order,
  // each with the timeout. The connection is closed at once; the handshake time in
  // milliseconds (fractional), counted from before the resolution, or absent.
  virtual std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) = 0;
  // Handshake time of every target, all at once, on a few threads; each address attempt is
  // bounded by timeout_s and the whole call by deadline_s. A target not done by the deadline is
  // absent. Handshake time as above, counted from when that target's work began.
  virtual std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                            double timeout_s, double deadline_s) = 0;
  virtual std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) = 0;
};

TcpConnector& default_tcp_connector();

}  // namespace korvi::platform
