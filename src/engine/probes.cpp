/*
 * Checks whether nodes, the local proxy and the TUN adapter work, by timing TCP handshakes,
 * speaking SOCKS5 to the local port and fetching small web answers. The free functions take their
 * connector or opener from the caller, so one check serves both the proxied and the direct route.
 * The Probes methods add the shared AppState: _probe_tunnel() tries the SOCKS port before any HTTP
 * request, and _wait_tun() watches the sing-box process while it looks for the adapter. Network
 * failures become false, an absent value or an error text, and waiting steps give up early once
 * _app_closing is raised.
 */
#include "engine/probes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/constants.h"
#include "app/json_read.h"
#include "app/text.h"
#include "cores/core_launch.h"
#include "platform/process.h"

namespace korvi::engine {

namespace {

constexpr std::size_t kProbeBodyBytes = 4096;
constexpr std::size_t kCheckBodyBytes = 64;
// The whole ip-api answer is parsed; this only keeps a runaway answer from filling memory.
constexpr std::size_t kIpApiBodyCap = 64 * 1024;
constexpr double kProbeTunnelTimeout = 6.0;
constexpr double kProbeTunTimeout = 9.0;

using WallClock = std::chrono::system_clock;

// Both parts are needed: a request can fail in transport, or arrive and carry an error status such
// as 404.
bool ok_status(const http::Response& r) {
  return r.transport_ok && r.status >= 200 && r.status <= 299;
}

// "{kind}: {description}" of a failed request.
std::string failure_text(const http::Response& r) {
  if (!r.transport_ok) {
    const char* kind = r.failure == http::HttpFailure::timeout ? "TimeoutError" : "ConnectionError";
    return std::string(kind) + ": " + r.error;
  }
  return "HTTPError: HTTP " + std::to_string(r.status);
}

std::optional<json> parse_object(const std::string& body) {
  json parsed = parse_json_or_discarded(body);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool success_answer(const json& answer) {
  auto it = answer.find("status");
  return it != answer.end() && it->is_string() && it->get<std::string>() == "success";
}

// A value that is not a string is shown as its JSON text, so the number 5 becomes "5". Missing,
// null and empty values all become the dash.
std::string text_or_dash(const json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return "—";
  std::string v = it->is_string() ? it->get<std::string>() : it->dump();
  return v.empty() ? "—" : v;
}

http::Request get(const std::string& url, double timeout, std::size_t max_body) {
  return http::get_request(url, timeout, max_body, {{"User-Agent", "Mozilla/5.0"}});
}

// The system clock can be set back during a measurement, so a negative span is reported as 0.
int ms_since(WallClock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - start).count();
  return static_cast<int>(std::max<long long>(0, ms));
}

}  // namespace

// This opener and direct_opener() have the same call shape, so check_tunnel() can test either
// route without knowing which one it got.
Opener proxied_opener() {
  return [](const http::Request& r) { return http::_proxied_opener(r, HTTP_PROXY_URL); };
}
Opener direct_opener() {
  return [](const http::Request& r) { return http::_direct_opener(r); };
}

// Writes one of two shapes, so a reader must look at "ok" first: "error" is there only on failure,
// the other fields only on success.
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

// Turns a JSON port into a usable number. Zero, a missing value or text that is no number means
// 443; a real number outside the range gives an absent result, so the node counts as unmeasurable.
// For example " 8443 " gives 8443, "abc" gives 443 and 70000 gives nothing.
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
    // Twelve characters at most keep std::stoll from overflowing.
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
    // The cast drops fractions, so 0.4 ms would become 0; 1 is the smallest time reported.
    return std::max(1, static_cast<int>(*ms));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<int> tcp_latency(const std::string& host, const json& port, double timeout) {
  return tcp_latency(platform::default_tcp_connector(), host, port, timeout);
}

// Uses the build-time endpoints, so overrides from the settings have no effect through this
// overload.
TunnelCheckResult check_tunnel(const Opener& opener, double timeout) {
  return check_tunnel(opener, Endpoints::defaults(), timeout);
}

// Tries the address lookup twice, because only it yields an IP and country, then up to three plain
// checks that merely prove traffic flows. The first success ends the check. On failure the error
// of the last request is returned, after at most five requests.
TunnelCheckResult check_tunnel(const Opener& opener, const Endpoints& endpoints, double timeout) {
  const auto start = WallClock::now();
  std::string last_error = "нет ответа";
  auto success = [&](std::string ip, std::string country) {
    TunnelCheckResult r;
    r.ok = true;
    // Counted from the start of the whole check, so failed attempts and the pauses after them are
    // included: a success on the second attempt reports about 300 ms or more.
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
          // Cut to 60 by utf8_prefix, since the text comes from the remote service and can have
          // any length.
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

// Returns true as soon as one target can be reached through the local SOCKS port. A given target
// replaces the address and port of the first configured one; later targets keep their own port or
// take the port argument. With port 443 and configured ports 80 and none, both are tried on 443.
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
    // Checks the address before it is cut into bytes below. A port written inside the address text
    // is ignored; t.port is what counts.
    auto parsed = parse_socks_target(t.address);
    if (!parsed || t.port < 1 || t.port > 65535) continue;
    std::unique_ptr<platform::TcpStream> conn;
    try {
      conn = platform_.connector.open("127.0.0.1", socks_port_, timeout);
    } catch (...) {
    }
    // No core behind the port: the other targets would fail the same way.
    if (!conn) return false;
    try {
      conn->set_timeout(timeout);
      // Offers SOCKS5 with one method, no authentication, and expects that method back. The
      // explicit lengths matter: without them the string would end at its zero byte.
      if (!conn->send_all(std::string("\x05\x01\x00", 3))) continue;
      auto greeting = conn->recv_some(2);
      if (!greeting || *greeting != std::string("\x05\x00", 2)) continue;
      // A CONNECT request for an IPv4 address: the four address bytes follow, then the port.
      std::string request("\x05\x01\x00\x01", 4);
      unsigned a, b, c, d;
      // parse_socks_target() accepted this text, so all four numbers are filled in and each fits
      // one byte.
      std::sscanf(parsed->address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
      for (unsigned byte : {a, b, c, d}) request.push_back(static_cast<char>(byte));
      // High byte first, as the protocol requires: 443 is sent as 0x01 0xBB.
      request.push_back(static_cast<char>((t.port >> 8) & 0xFF));
      request.push_back(static_cast<char>(t.port & 0xFF));
      if (!conn->send_all(request)) continue;
      auto reply = conn->recv_some(10);
      // The second byte of the reply is the result code, and 0 means the connection was made.
      if (reply && reply->size() >= 2 && (*reply)[1] == '\x00') return true;
    } catch (...) {
    }
  }
  return false;
}

// The flag reports the SOCKS probe: once that succeeded it stays true, even if no HTTP request
// gets an answer. The JSON is present only when the first URL returned a successful lookup.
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
    // Only the first URL carries address data; a good status from a later one proves traffic but
    // has nothing to parse.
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

// Polls until the adapter shows up, and gives up early when the app closes or the sing-box process
// is gone. A time-out of zero or less returns false without looking.
bool Probes::_wait_tun(double timeout) {
  const auto deadline = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                               std::chrono::duration<double>(timeout));
  while (WallClock::now() < deadline) {
    if (state_._app_closing.is_set()) return false;
    // The copy keeps the process object alive if another thread takes it out of AppState, and lets
    // the lock go before the slower checks.
    std::shared_ptr<platform::ChildProcess> proc;
    {
      std::lock_guard lock(state_.process_mutex);
      proc = state_.singbox_process;
    }
    // Tested before the adapter, so an adapter is not accepted once its core has stopped.
    if (!proc || !proc->is_running()) return false;
    if (_tun_present()) return true;
    // Waits on the event instead of sleeping, so a close interrupts the pause.
    state_._app_closing.wait_for_seconds(0.4);
  }
  return false;
}

// Uses the direct opener, because in TUN mode the traffic should pass through the adapter without
// a proxy setting. Anything but a successful lookup is tried once more after 700 ms, with no pause
// after the second attempt.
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
    if (attempt == 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  return std::nullopt;
}

}  // namespace korvi::engine
