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

// The second member is the GVariant type string stored beside the value: "s" for text, "i" in
// number() and "as" for the string list in ours().
ProxyItem text(const std::string& v) {
  return {json(v), json("s")};
}
ProxyItem number(int v) {
  return {json(v), json("i")};
}

// Shared by switched_off() and without_traces() so that both clear the same names. The socks keys
// are left out because ours() never writes them.
void reset_ours(ProxyValues& rec) {
  for (const char* name : {"http.host", "http.port", "https.host", "https.port", "ignore-hosts"}) {
    rec.set(name, std::nullopt);
  }
}

class GnomePolicy final : public ProxyPolicy {
 public:
  bool is_enabled(const ProxyValues& values) const override {
    auto mode = values.item("mode");
    return mode && mode->value == "manual";
  }

  bool mentions_our_ports(const ProxyValues& values) const override {
    // socks is checked too, although ours() never sets it, so a SOCKS entry pointing at either
    // local port also counts.
    for (const char* scheme : {"http", "https", "socks"}) {
      auto host = values.item(std::string(scheme) + ".host");
      auto port = values.item(std::string(scheme) + ".port");
      // An absent key holds the schema default: an empty host, never one of our ports.
      if (!host || !port || host->value != LOOPBACK || !port->value.is_number_integer()) continue;
      // Read as 64 bits so that an oversized number is not narrowed into one of the two ports.
      const auto p = port->value.get<std::int64_t>();
      if (p == PROXY_PORT_HTTP || p == PROXY_PORT_SOCKS) return true;
    }
    return false;
  }

  std::optional<std::string> http_proxy_url(const ProxyValues& values) const override {
    if (!is_enabled(values)) return std::nullopt;
    auto host = values.item("http.host");
    auto port = values.item("http.port");
    if (!host || !port || !host->value.is_string() || !port->value.is_number_integer()) return std::nullopt;
    const std::string h = host->value.get<std::string>();
    const auto p = port->value.get<std::int64_t>();
    if (h.empty() || p <= 0 || p > 65535) return std::nullopt;
    const bool v6 = h.find(':') != std::string::npos && h.front() != '[';
    return "http://" + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(p);
  }

  ProxyValues ours(const ProxyValues&) const override {
    // socks.* are not mentioned: the SOCKS port is never put into the system settings.
    ProxyValues rec;
    rec.set("mode", text("manual"));
    rec.set("autoconfig-url", std::nullopt);
    rec.set("ignore-hosts", ProxyItem{json::array({"localhost", "127.0.0.0/8", "::1"}), json("as")});
    rec.set("http.host", text(LOOPBACK));
    rec.set("http.port", number(PROXY_PORT_HTTP));
    rec.set("https.host", text(LOOPBACK));
    rec.set("https.port", number(PROXY_PORT_HTTP));
    return rec;
  }

  ProxyValues switched_off(const ProxyValues&) const override {
    ProxyValues rec;
    rec.set("mode", text("none"));
    reset_ours(rec);
    return rec;
  }

  ProxyValues without_traces(const ProxyValues&) const override {
    // mode is not mentioned, which is what keeps the switch untouched.
    ProxyValues rec;
    reset_ours(rec);
    return rec;
  }
};

}  // namespace

const ProxyPolicy& gnome_proxy_policy() {
  static const GnomePolicy policy;
  return policy;
}

}  // namespace korvi::sysproxy
