/*
 * Finds out whether a node answers and whether a running tunnel carries traffic, using TCP connect
 * times, a SOCKS5 exchange with the local core and HTTP requests sent through the proxy or
 * directly. The free functions do the protocol work and mostly turn network failures into results;
 * Probes adds the shared state, the endpoints and the SOCKS port. _probe_tunnel() asks the HTTP
 * endpoints only after _probe_socks() has succeeded, while _wait_tun() and _probe_tun() serve the
 * tunnel interface. The first probe URL is expected to answer with JSON about the outside address;
 * for the later ones the HTTP status is enough.
 */
#include "engine/probes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "app/constants.h"
#include "app/json_read.h"
#include "app/text.h"
#include "cores/core_launch.h"
#include "platform/process.h"

namespace korvi::engine {

using app::HTTP_PROXY_URL, app::PROXY_PORT_SOCKS, app::json, app::parse_json_or_discarded, app::trim_ws,
    app::utf8_prefix;
using cores::TUN_ADDRESS_PREFIX;
using nodes::AppState;

namespace {

constexpr std::size_t kProbeBodyBytes = 4096;
// Used for the fallback URLs of check_tunnel(), where the status decides and the body is not
// looked at.
constexpr std::size_t kCheckBodyBytes = 64;
// The whole ip-api answer is parsed; this only keeps a runaway answer from filling memory.
constexpr std::size_t kIpApiBodyCap = 64 * 1024;
constexpr double kProbeTunnelTimeout = 6.0;
constexpr double kProbeTunTimeout = 9.0;

using WallClock = std::chrono::system_clock;

bool ok_status(const http::Response& r) {
  return r.transport_ok && r.status >= 200 && r.status <= 299;
}

// "{kind}: {description}" of a failed request.
std::string failure_text(const http::Response& r) {
  // Without a completed transport there is no meaningful status, so the kind of failure is
  // reported in its place.
  if (!r.transport_ok) {
    const char* kind = r.failure == http::HttpFailure::timeout ? "TimeoutError" : "ConnectionError";
    return std::string(kind) + ": " + r.error;
  }
  return "HTTPError: HTTP " + std::to_string(r.status);
}

// Arrays and bare values are refused as well as broken JSON, because the callers look fields up by
// key.
std::optional<json> parse_object(const std::string& body) {
  json parsed = parse_json_or_discarded(body);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// A 2xx response can still carry a refusal in its status field, so this is checked apart from the
// HTTP status.
bool success_answer(const json& answer) {
  auto it = answer.find("status");
  return it != answer.end() && it->is_string() && it->get<std::string>() == "success";
}

std::string text_or_dash(const json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return "—";
  // Values that are not strings are shown as their JSON text, so the number 5 becomes "5".
  std::string v = it->is_string() ? it->get<std::string>() : it->dump();
  return v.empty() ? "—" : v;
}

http::Request get(const std::string& url, double timeout, std::size_t max_body) {
  return http::get_request(url, timeout, max_body, {{"User-Agent", "Mozilla/5.0"}});
}

int ms_since(WallClock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - start).count();
  // The wall clock can be set back during a measurement; the negative difference then becomes 0.
  return static_cast<int>(std::max<long long>(0, ms));
}

// Writes the high byte first, as TLS expects: 443 becomes 01 BB. Bits above the sixteenth are
// dropped, so the value must fit into two bytes.
void put16(std::string& out, std::size_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void put_bytes(std::string& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<char>(b));
}

bool is_address(const std::string& host) {
  // A host name cannot contain a colon, so one is taken as the mark of an IPv6 address.
  if (host.find(':') != std::string::npos) return true;
  return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Length of a whole SOCKS5 reply from its first bytes; 0 while not yet known.
std::size_t socks_reply_length(const std::string& head) {
  // The fourth byte gives the address type. Four header bytes and two port bytes surround the
  // address: 4 + 4 + 2 = 10 for IPv4 and 4 + 16 + 2 = 22 for IPv6. A domain name has a length byte
  // of its own, so an 11-character name makes 18, and the length stays unknown until the fifth
  // byte is in.
  if (head.size() < 4) return 0;
  switch (static_cast<unsigned char>(head[3])) {
    case 1:
      return 10;
    case 4:
      return 22;
    case 3:
      return head.size() < 5 ? 0 : 7 + static_cast<unsigned char>(head[4]);
    default:
      return 10;
  }
}

}  // namespace

Opener proxied_opener() {
  return [](const http::Request& r) { return http::_proxied_opener(r, HTTP_PROXY_URL); };
}
Opener direct_opener() {
  return [](const http::Request& r) { return http::_direct_opener(r); };
}

json TunnelCheckResult::to_json() const {
  json j = json::object();
  j["ok"] = ok;
  if (ok) {
    j["ms"] = ms;
    j["ip"] = ip;
    j["country"] = country;
  } else {
    j["error"] = error;
  }
  return j;
}

// Accepts a port stored as a number or as text. Zero and unreadable values fall back to 443, while
// a number outside the range gives no port: "8443" gives 8443, "abc" gives 443 and 70000 gives
// nothing. Fractions are cut off.
std::optional<int> latency_port(const json& port) {
  long long value = 0;
  if (port.is_number_integer() || port.is_number_unsigned()) {
    value = port.get<long long>();
  } else if (port.is_number_float()) {
    double d = port.get<double>();
    if (!std::isfinite(d)) return 443;
    value = static_cast<long long>(d);
  } else if (port.is_string()) {
    std::string text = trim_ws(port.get<std::string>());
    std::size_t pos = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) pos = 1;
    bool digits = pos < text.size();
    for (std::size_t i = pos; i < text.size(); ++i)
      if (text[i] < '0' || text[i] > '9') digits = false;
    // Twelve characters always fit into a long long, so the conversion below cannot overflow.
    if (!digits || text.size() > 12) return 443;
    value = std::stoll(text);
  } else {
    return 443;
  }
  if (value == 0) return 443;
  if (value < 0 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> tcp_latency(platform::TcpConnector& connector, const std::string& host, const json& port,
                               double timeout) {
  std::string h = trim_ws(host);
  if (h.empty()) return std::nullopt;
  auto p = latency_port(port);
  if (!p) return std::nullopt;
  try {
    auto ms = connector.handshake_ms(h, *p, timeout);
    if (!ms) return std::nullopt;
    // A handshake faster than a millisecond would be cut to 0; it is reported as 1.
    return std::max(1, static_cast<int>(*ms));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<int> tcp_latency(const std::string& host, const json& port, double timeout) {
  return tcp_latency(platform::default_tcp_connector(), host, port, timeout);
}

TunnelCheckResult check_tunnel(const Opener& opener, double timeout) {
  return check_tunnel(opener, Endpoints::defaults(), timeout);
}

// Tries the first URL twice, since it can name the outside address and country, and then falls
// back to as many as three others that just show traffic passing. The time runs from entry, so it
// includes failed attempts and pauses: a first try failing after 200 ms adds those and the 300 ms
// pause to the figure. On failure the last error seen is returned.
TunnelCheckResult check_tunnel(const Opener& opener, const Endpoints& endpoints, double timeout) {
  const auto start = WallClock::now();
  std::string last_error = "нет ответа";
  auto success = [&](std::string ip, std::string country) {
    TunnelCheckResult r;
    r.ok = true;
    r.ms = ms_since(start);
    r.ip = std::move(ip);
    r.country = std::move(country);
    return r;
  };
  if (!endpoints.probe_urls.empty()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        http::Request req = get(endpoints.probe_urls[0], timeout, kIpApiBodyCap);
        req.headers.push_back({"Accept", "*/*"});
        http::Response resp = opener(req);
        if (!ok_status(resp)) {
          last_error = failure_text(resp);
        } else if (auto answer = parse_object(resp.body)) {
          if (success_answer(*answer))
            return success(text_or_dash(*answer, "query"), text_or_dash(*answer, "country"));
          auto msg = answer->find("message");
          std::string m = msg != answer->end() && msg->is_string() ? msg->get<std::string>() : "";
          last_error = m.empty() ? "ip-api не ответил" : utf8_prefix(m, 60);
        } else {
          last_error = "ip-api не ответил";
        }
      } catch (const std::exception& e) {
        last_error = std::string("Error: ") + e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  for (std::size_t i = 1; i < endpoints.probe_urls.size() && i < 4; ++i) {
    try {
      http::Response resp = opener(get(endpoints.probe_urls[i], timeout, kCheckBodyBytes));
      // The fallback URLs say nothing about the outside address, hence the dash and a general
      // phrase where the country would stand.
      if (ok_status(resp)) return success("—", "трафик идёт");
      last_error = failure_text(resp);
    } catch (const std::exception& e) {
      last_error = std::string("Error: ") + e.what();
    }
  }
  TunnelCheckResult r;
  r.ok = false;
  r.error = last_error;
  return r;
}

// Builds the message from the inside out, because each outer layer starts with the length of what
// it encloses: extensions, hello body, handshake header, record header.
std::string tls_client_hello(const std::string& server_name) {
  std::string ext;
  // TLS allows host names but not IP addresses in the server_name extension, so for an address it
  // is left out.
  if (!server_name.empty() && !is_address(server_name) && server_name.size() < 256) {
    std::string list;
    list.push_back(0);  // host_name
    put16(list, server_name.size());
    list += server_name;
    put_bytes(ext, {0x00, 0x00});
    // Two nested lengths: for an 11-character name the entry takes 1 + 2 + 11 = 14 bytes, so the
    // extension length is 16 and the list length 14.
    put16(ext, list.size() + 2);
    put16(ext, list.size());
    ext += list;
  }
  // supported_groups: x25519, secp256r1, secp384r1
  put_bytes(ext, {0x00, 0x0a, 0x00, 0x08, 0x00, 0x06, 0x00, 0x1d, 0x00, 0x17, 0x00, 0x18});
  // ec_point_formats: uncompressed
  put_bytes(ext, {0x00, 0x0b, 0x00, 0x02, 0x01, 0x00});
  // signature_algorithms
  put_bytes(ext, {0x00, 0x0d, 0x00, 0x12, 0x00, 0x10, 0x04, 0x03, 0x08, 0x04, 0x04,
                  0x01, 0x05, 0x03, 0x08, 0x05, 0x05, 0x01, 0x08, 0x06, 0x06, 0x01});
  // supported_versions: TLS 1.3, TLS 1.2
  put_bytes(ext, {0x00, 0x2b, 0x00, 0x05, 0x04, 0x03, 0x04, 0x03, 0x03});

  std::string body;
  put_bytes(body, {0x03, 0x03});  // legacy version TLS 1.2
  std::random_device rd;
  // The random bytes are not kept, because the handshake is not carried on: the caller just waits
  // for some answer.
  for (int i = 0; i < 32; ++i) body.push_back(static_cast<char>(rd() & 0xFF));
  body.push_back(0);  // no session id
  const std::initializer_list<int> suites = {0x13, 0x01, 0x13, 0x02, 0x13, 0x03, 0xc0, 0x2b, 0xc0,
                                             0x2f, 0xc0, 0x2c, 0xc0, 0x30, 0xcc, 0xa9, 0xcc, 0xa8,
                                             0x00, 0x9c, 0x00, 0x9d, 0x00, 0x2f, 0x00, 0x35};
  // The length counts bytes, not suites: 13 suites of two bytes each give 26.
  put16(body, suites.size());
  put_bytes(body, suites);
  put_bytes(body, {0x01, 0x00});  // compression: none
  put16(body, ext.size());
  body += ext;

  std::string hs;
  hs.push_back(0x01);  // ClientHello
  // The handshake length has three bytes; this is the highest, and put16 adds the other two.
  hs.push_back(static_cast<char>((body.size() >> 16) & 0xFF));
  put16(hs, body.size());
  hs += body;

  std::string record;
  // Record type 22 (handshake) with version 03 01, which TLS permits for a first hello for the
  // sake of old servers.
  put_bytes(record, {0x16, 0x03, 0x01});
  put16(record, hs.size());
  return record + hs;
}

// Asks the SOCKS5 server on the local port to connect to an IPv4 address and waits for a byte from
// the far end. no_core means that the local port itself could not be opened; trouble after that,
// or an unreadable address, is failed. Each network step gets its own timeout, shortened by the
// deadline if there is one.
SocksExchange socks_exchange(platform::TcpConnector& connector, int socks_port, const std::string& address,
                             int port, double timeout,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto step = [&]() {
    if (!deadline) return timeout;
    double left = std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count();
    // With a timeout of 3 seconds and 0.8 left the step gets 0.8. Once the deadline has passed it
    // gets one millisecond, so zero or a negative time is not handed to the connection.
    return std::max(0.001, std::min(timeout, left));
  };
  auto past_deadline = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The request below uses the IPv4 address form, so four numbers are needed and a host name is
  // refused.
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return SocksExchange::failed;
  std::unique_ptr<platform::TcpStream> conn;
  try {
    conn = connector.open("127.0.0.1", socks_port, step());
  } catch (...) {
  }
  if (!conn) return SocksExchange::no_core;
  try {
    conn->set_timeout(step());
    // SOCKS5 greeting that offers one method, no authentication. The explicit length is needed
    // because the literal contains a zero byte, at which the string would otherwise end.
    if (!conn->send_all(std::string("\x05\x01\x00", 3))) return SocksExchange::failed;
    auto greeting = conn->recv_some(2);
    if (!greeting || *greeting != std::string("\x05\x00", 2)) return SocksExchange::failed;
    // A CONNECT request for an IPv4 address: the four address bytes follow, then the port with its
    // high byte first.
    std::string request("\x05\x01\x00\x01", 4);
    for (unsigned byte : {a, b, c, d}) request.push_back(static_cast<char>(byte));
    request.push_back(static_cast<char>((port >> 8) & 0xFF));
    request.push_back(static_cast<char>(port & 0xFF));
    conn->set_timeout(step());
    if (!conn->send_all(request)) return SocksExchange::failed;
    auto reply = conn->recv_some(10);
    // The second byte is the reply code, and zero means that the request was granted.
    if (!reply || reply->size() < 2 || (*reply)[1] != '\x00') return SocksExchange::failed;
    // The core says "succeeded" before its outbound has reached anything: only an answer from the
    // far end proves the path. The rest of a reply split over receives is not that answer.
    std::string head = *reply;
    // A 10-byte reply arriving as 4 and then 6 bytes keeps the loop going until it is whole. The
    // length is worked out anew each pass, since a domain reply reveals it only with the fifth
    // byte.
    while (socks_reply_length(head) == 0 || head.size() < socks_reply_length(head)) {
      if (past_deadline()) return SocksExchange::failed;
      conn->set_timeout(step());
      auto more = conn->recv_some(64);
      if (!more || more->empty()) return SocksExchange::failed;
      head += *more;
    }
    // Bytes beyond the reply already come from the far end, for instance from a server that speaks
    // first, so no hello is needed.
    if (head.size() > socks_reply_length(head)) return SocksExchange::reached;
    if (past_deadline()) return SocksExchange::failed;
    conn->set_timeout(step());
    // A TLS server waits for the client to speak, so the hello is what draws an answer out of it.
    if (!conn->send_all(tls_client_hello(address))) return SocksExchange::failed;
    if (past_deadline()) return SocksExchange::failed;
    conn->set_timeout(step());
    // One byte of any kind is enough, even the start of a TLS alert, because it must have come
    // back through the tunnel.
    auto answer = conn->recv_some(1);
    if (answer && !answer->empty()) return SocksExchange::reached;
  } catch (...) {
  }
  return SocksExchange::failed;
}

ProbePlatform ProbePlatform::real() {
  return ProbePlatform{platform::default_tcp_connector(), platform::default_net_interfaces(),
                       platform::default_admin_rights()};
}

Probes::Probes(AppState& state, ProbePlatform platform, Endpoints endpoints, ProbeOpeners openers)
    : state_(state),
      platform_(platform),
      endpoints_(std::move(endpoints)),
      openers_(std::move(openers)),
      socks_port_(PROXY_PORT_SOCKS) {}

// Tries the targets in order until one is reached. A given target takes the place of the first
// configured one; the others keep their own address and use the port argument if they have no
// port.
bool Probes::_probe_socks(const std::string& target, int port, double timeout) {
  struct Target {
    std::string address;
    int port;
  };
  std::vector<Target> targets;
  for (std::size_t i = 0; i < endpoints_.socks_targets.size(); ++i) {
    const auto& t = endpoints_.socks_targets[i];
    if (i == 0 && !target.empty()) {
      targets.push_back({target, port});
    } else {
      targets.push_back({t.address, t.port.value_or(port)});
    }
  }
  if (targets.empty() && !target.empty()) targets.push_back({target, port});

  for (const auto& t : targets) {
    auto parsed = parse_socks_target(t.address);
    // An unusable entry is passed over, so it does not spoil the remaining targets.
    if (!parsed || t.port < 1 || t.port > 65535) continue;
    switch (socks_exchange(platform_.connector, socks_port_, parsed->address, t.port, timeout)) {
      case SocksExchange::reached:
        return true;
      case SocksExchange::no_core:
        // No core behind the port: the other targets would fail the same way.
        return false;
      case SocksExchange::failed:
        break;
    }
  }
  return false;
}

// The first part of the outcome says whether the tunnel works, the second holds the JSON answer if
// there was one. Once the SOCKS exchange has succeeded the tunnel counts as working, even if none
// of the HTTP requests gets through.
ProbeOutcome Probes::_probe_tunnel() {
  if (state_._app_closing.is_set()) return {false, std::nullopt};
  if (!_probe_socks()) return {false, std::nullopt};
  for (std::size_t i = 0; i < endpoints_.probe_urls.size() && i < 3; ++i) {
    if (state_._app_closing.is_set()) return {true, std::nullopt};
    http::Response resp;
    try {
      resp = openers_.proxied(get(endpoints_.probe_urls[i], kProbeTunnelTimeout, kProbeBodyBytes));
    } catch (...) {
      continue;
    }
    if (!ok_status(resp)) continue;
    // Only the first URL is read for JSON; a success from a later one ends the search without an
    // answer.
    if (i != 0) return {true, std::nullopt};
    auto answer = parse_object(resp.body);
    if (answer && success_answer(*answer)) return {true, answer};
    return {true, std::nullopt};
  }
  return {true, std::nullopt};
}

bool Probes::_is_admin() {
  try {
    return platform_.admin.is_admin();
  } catch (...) {
    // A failed query counts as having no admin rights.
    return false;
  }
}

bool Probes::_tun_present() {
  try {
    auto addrs = platform_.interfaces.addresses();
    if (!addrs) return false;
    for (const auto& a : *addrs)
      if (a.address.rfind(TUN_ADDRESS_PREFIX, 0) == 0) return true;
  } catch (...) {
  }
  return false;
}

// Polls until an interface with the tunnel's address prefix shows up. It gives up early when the
// program is closing or the core process is no longer running.
bool Probes::_wait_tun(double timeout) {
  const auto deadline = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                               std::chrono::duration<double>(timeout));
  while (WallClock::now() < deadline) {
    if (state_._app_closing.is_set()) return false;
    std::shared_ptr<platform::ChildProcess> proc;
    {
      // The pointer is copied under the lock, so the process object stays alive while it is
      // examined outside it, even if the state lets go of it.
      std::lock_guard lock(state_.process_mutex);
      proc = state_.singbox_process;
    }
    if (!proc || !proc->is_running()) return false;
    if (_tun_present()) return true;
    // Waiting on the event in place of a plain sleep lets a close cut the pause short.
    state_._app_closing.wait_for_seconds(0.4);
  }
  return false;
}

// Sends the request without the proxy, unlike _probe_tunnel(), and returns the JSON answer of the
// first URL or nothing. Two attempts are made.
std::optional<json> Probes::_probe_tun() {
  if (endpoints_.probe_urls.empty()) return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      http::Response resp = openers_.direct(get(endpoints_.probe_urls[0], kProbeTunTimeout, kIpApiBodyCap));
      if (ok_status(resp)) {
        auto answer = parse_object(resp.body);
        if (answer && success_answer(*answer)) return answer;
      }
    } catch (...) {
    }
    // The pause stands between the attempts and is left out after the last one.
    if (attempt == 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  return std::nullopt;
}

}  // namespace korvi::engine
