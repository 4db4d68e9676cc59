#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/json.h"
#include "engine/connect_ports.h"
#include "engine/endpoints.h"
#include "nodes/app_state.h"
#include "platform/admin.h"
#include "platform/net_interfaces.h"
#include "platform/tcp_connect.h"
#include "service/http_client.h"

namespace korvi::engine {

// A request path: through the local HTTP proxy or direct.
using Opener = std::function<http::Response(const http::Request&)>;
Opener proxied_opener();  // through HTTP_PROXY_URL
Opener direct_opener();   // no proxy of any kind

struct TunnelCheckResult {
  bool ok = false;
  int ms = 0;
  std::string ip;
  std::string country;
  std::string error;
  app::json to_json() const;
};

// Handshake time with host:port in whole milliseconds (at least 1), or absent. port is the
// node's value: 443 when absent, empty, zero or not a number.
std::optional<int> tcp_latency(const std::string& host, const app::json& port, double timeout = 2.0);
std::optional<int> tcp_latency(platform::TcpConnector& connector, const std::string& host,
                               const app::json& port, double timeout = 2.0);
// The port tcp_latency uses for a node's value; absent when it is out of range.
std::optional<int> latency_port(const app::json& port);

// The manual tunnel check through the given request path.
TunnelCheckResult check_tunnel(const Opener& opener, double timeout = 9);
TunnelCheckResult check_tunnel(const Opener& opener, const Endpoints& endpoints, double timeout = 9);

// The first bytes of a TLS handshake: a ClientHello that any TLS server answers (a ServerHello, a
// retry request or an alert). server_name goes into SNI when it is a name, not an address.
std::string tls_client_hello(const std::string& server_name = "");

enum class SocksExchange {
  no_core,  // nothing accepts on the local SOCKS port
  failed,   // the core refused, the far end closed or stayed silent
  reached,  // at least one byte of the target's answer came back through the core
};

// Greeting, CONNECT to address:port (dotted IPv4), a ClientHello, and the first byte of the
// answer, through the SOCKS5 port on 127.0.0.1. Every step is bounded by timeout and, when
// given, by the deadline.
SocksExchange socks_exchange(platform::TcpConnector& connector, int socks_port, const std::string& address,
                             int port, double timeout,
                             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

struct ProbePlatform {
  platform::TcpConnector& connector;
  platform::NetInterfaces& interfaces;
  platform::AdminRights& admin;
  static ProbePlatform real();
};

struct ProbeOpeners {
  Opener proxied = proxied_opener();
  Opener direct = direct_opener();
};

// Proofs that a started core carries traffic.
class Probes : public TunnelProbes {
 public:
  Probes(nodes::AppState& state, ProbePlatform platform, Endpoints endpoints, ProbeOpeners openers = {});

  // The first target is `target` (by default the first configured one); the rest follow.
  bool _probe_socks(const std::string& target = "", int port = 443, double timeout = 8.0);
  ProbeOutcome _probe_tunnel() override;
  bool _is_admin() override;
  bool _tun_present();
  bool _wait_tun(double timeout = 25.0) override;
  std::optional<app::json> _probe_tun() override;

  // The local SOCKS port the proof connects to (PROXY_PORT_SOCKS).
  void set_socks_port(int port) { socks_port_ = port; }

 private:
  nodes::AppState& state_;
  ProbePlatform platform_;
  Endpoints endpoints_;
  ProbeOpeners openers_;
  int socks_port_;
};

}  // namespace korvi::engine
