#include <cstdint>

#include "app/constants.h"
#include "app/json.h"
#include "platform/internet_settings_wininet.h"
#include "sysproxy/proxy_policy.h"

namespace korvi::sysproxy {

using app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::json;

namespace {

using platform::ProxyItem;
using platform::ProxyValues;

// A missing item or one of another type becomes empty text, so callers need no separate check; an
// integer becomes its digits.
std::string as_text(const std::optional<ProxyItem>& item) {
  if (!item) return {};
  if (item->value.is_string()) return item->value.get<std::string>();
  if (item->value.is_number_integer()) return item->value.dump();
  return {};
}

ProxyItem dword(std::uint32_t v) {
  return {json(v), json(platform::REG_TYPE_DWORD)};
}
ProxyItem sz(const std::string& v) {
  return {json(v), json(platform::REG_TYPE_SZ)};
}

class WininetPolicy final : public ProxyPolicy {
 public:
  bool is_enabled(const ProxyValues& values) const override {
    auto item = values.item("ProxyEnable");
    // The type is tested first because get() throws on a string. Only the integer 1 counts as on.
    return item && item->value.is_number_integer() && item->value.get<std::int64_t>() == 1;
  }

  bool mentions_our_ports(const ProxyValues& values) const override {
    // A substring search serves both the single address and the per-scheme list.
    const std::string server = as_text(values.item("ProxyServer"));
    for (int port : {PROXY_PORT_HTTP, PROXY_PORT_SOCKS}) {
      if (server.find("127.0.0.1:" + std::to_string(port)) != std::string::npos) return true;
    }
    return false;
  }

  std::optional<std::string> http_proxy_url(const ProxyValues& values) const override {
    if (!is_enabled(values)) return std::nullopt;
    // "host:port" for every scheme, or "http=host:port;https=host:port;..." per scheme.
    const std::string server = as_text(values.item("ProxyServer"));
    std::string target;
    if (server.find('=') == std::string::npos) {
      target = server;
    } else {
      std::size_t start = 0;
      // For "https=a:1;http=b:2" the first part is skipped, start moves to 10 and the second part
      // yields "b:2". Without a separator end becomes the size, so start passes it and the loop
      // stops.
      while (start <= server.size()) {
        std::size_t end = server.find(';', start);
        if (end == std::string::npos) end = server.size();
        const std::string part = server.substr(start, end - start);
        // rfind with position 0 tests the prefix only; "https=" fails on its fifth character.
        if (part.rfind("http=", 0) == 0) {
          target = part.substr(5);
          break;
        }
        start = end + 1;
      }
    }
    while (!target.empty() && (target.back() == ' ' || target.back() == ';')) target.pop_back();
    while (!target.empty() && target.front() == ' ') target.erase(0, 1);
    // Also reached when a per-scheme list has no http entry.
    if (target.empty()) return std::nullopt;
    if (target.find("://") != std::string::npos) return target;
    return "http://" + target;
  }

  ProxyValues ours(const ProxyValues&) const override {
    // "ProxyAutoDetect" is not mentioned, so it stays exactly as the user has it.
    const std::string http = "127.0.0.1:" + std::to_string(PROXY_PORT_HTTP);
    ProxyValues rec;
    rec.set("ProxyEnable", dword(1));
    rec.set("ProxyServer", sz("http=" + http + ";https=" + http));
    // <local> makes WinINet bypass the proxy for host names without a dot.
    rec.set("ProxyOverride", sz("localhost;127.0.0.1;<local>"));
    rec.set("AutoConfigURL", std::nullopt);
    return rec;
  }

  ProxyValues switched_off(const ProxyValues&) const override {
    ProxyValues rec;
    rec.set("ProxyEnable", dword(0));
    rec.set("ProxyServer", std::nullopt);
    rec.set("ProxyOverride", std::nullopt);
    return rec;
  }

  ProxyValues without_traces(const ProxyValues&) const override {
    // ProxyEnable is left out so that the switch keeps its value.
    ProxyValues rec;
    rec.set("ProxyServer", std::nullopt);
    rec.set("ProxyOverride", std::nullopt);
    return rec;
  }
};

}  // namespace

const ProxyPolicy& wininet_proxy_policy() {
  static const WininetPolicy policy;
  return policy;
}

}  // namespace korvi::sysproxy
