#include <charconv>
#include <cstdint>

#include "app/constants.h"
#include "app/json.h"
#include "sysproxy/proxy_policy.h"

namespace korvi::sysproxy {

using app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::json;

namespace {

using platform::ProxyItem;
using platform::ProxyValues;

constexpr const char* LOOPBACK = "127.0.0.1";
// The form the desktop's own settings dialog writes: scheme, host, a space, port.
const std::string OUR_HTTP = std::string("http://") + LOOPBACK + " " + std::to_string(PROXY_PORT_HTTP);

ProxyItem text(const std::string& v) {
  return {json(v), json("s")};
}

std::string trimmed(const ProxyValues& values, const std::string& name) {
  auto item = values.item(name);
  if (!item || !item->value.is_string()) return {};
  std::string s = item->value.get<std::string>();
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct HostPort {
  std::string host;
  int port = 0;
};

// "http://host port", "http://host:port", "host:port" or "[v6]:port"; the port is required.
std::optional<HostPort> parse_proxy(std::string s) {
  if (auto scheme = s.find("://"); scheme != std::string::npos) s = s.substr(scheme + 3);
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::size_t sep = s.rfind(' ');
  if (sep == std::string::npos) {
    sep = s.rfind(':');
    if (sep == std::string::npos) return std::nullopt;
    // A bare IPv6 address has colons of its own.
    if (s.front() != '[' && s.find(':') != sep) return std::nullopt;
  }
  std::string host = s.substr(0, sep);
  const std::string port_text = s.substr(sep + 1);
  while (!host.empty() && host.back() == ' ') host.pop_back();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || host.empty() || port <= 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return HostPort{host, port};
}

void reset_ours(ProxyValues& rec) {
  for (const char* name : {"httpProxy", "httpsProxy", "NoProxyFor", "ReversedException"}) {
    rec.set(name, std::nullopt);
  }
}

class KdePolicy final : public ProxyPolicy {
 public:
  bool is_enabled(const ProxyValues& values) const override { return trimmed(values, "ProxyType") == "1"; }

  bool mentions_our_ports(const ProxyValues& values) const override {
    for (const char* name : {"httpProxy", "httpsProxy", "socksProxy"}) {
      auto hp = parse_proxy(trimmed(values, name));
      if (hp && hp->host == LOOPBACK && (hp->port == PROXY_PORT_HTTP || hp->port == PROXY_PORT_SOCKS)) {
        return true;
      }
    }
    return false;
  }

  std::optional<std::string> http_proxy_url(const ProxyValues& values) const override {
    if (!is_enabled(values)) return std::nullopt;
    auto hp = parse_proxy(trimmed(values, "httpProxy"));
    if (!hp) return std::nullopt;
    const bool v6 = hp->host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + hp->host + "]" : hp->host) + ":" + std::to_string(hp->port);
  }

  ProxyValues ours(const ProxyValues&) const override {
    // The PAC address, FTP and SOCKS entries are left alone: a manual proxy ignores the first,
    // and the SOCKS port is never put into the system settings.
    ProxyValues rec;
    rec.set("ProxyType", text("1"));
    rec.set("httpProxy", text(OUR_HTTP));
    rec.set("httpsProxy", text(OUR_HTTP));
    rec.set("NoProxyFor", text("localhost,127.0.0.0/8,::1"));
    // Reversed, the list would name the only hosts that go through the proxy.
    rec.set("ReversedException", text("false"));
    return rec;
  }

  ProxyValues switched_off(const ProxyValues&) const override {
    ProxyValues rec;
    rec.set("ProxyType", text("0"));
    reset_ours(rec);
    return rec;
  }

  ProxyValues without_traces(const ProxyValues&) const override {
    ProxyValues rec;
    reset_ours(rec);
    return rec;
  }
};

}  // namespace

const ProxyPolicy& kde_proxy_policy() {
  static const KdePolicy policy;
  return policy;
}

}  // namespace korvi::sysproxy
