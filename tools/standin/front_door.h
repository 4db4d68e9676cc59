#pragma once
// The stand-in's one public port. HTTP goes on to the HTTP server behind it; a connection that opens
// with a TLS handshake record (the tunnel proof's ClientHello to a probe target) gets a TLS alert
// back, as a real server on port 443 would answer, so a proof through a node sees the far end.
#include <atomic>
#include <string>

namespace standin {

// The bytes a probe target answers a ClientHello with: a fatal handshake_failure alert.
std::string tls_alert();

class FrontDoor {
 public:
  // Binds 127.0.0.1:port (0: any free port); false when it is taken.
  bool bind(int port);
  int port() const { return port_; }
  // Accepts until stop(); HTTP is relayed to 127.0.0.1:backend_port.
  void serve(int backend_port);
  void stop() { stopping_ = true; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace standin
