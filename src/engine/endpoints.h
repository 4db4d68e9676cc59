#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"

namespace korvi::engine {

struct SocksTarget {
  std::string address;      // "a.b.c.d"
  std::optional<int> port;  // absent: the probe's own port (443)
};

// Where the probes and lookups go: the build-time defaults, overridden for the demo and the tests
// by the settings keys "ipapi_base", "probe_urls" (four URLs) and "socks_probe_targets"
// ("a.b.c.d" or "a.b.c.d:port").
struct Endpoints {
  // In order: the ip-api own-address lookup, an HTTPS 204 check, an HTTPS site root, an HTTP
  // 204 check.
  std::vector<std::string> probe_urls;
  std::vector<SocksTarget> socks_targets;
  std::string ipapi_base;

  static Endpoints defaults();
  // A key that is missing or malformed keeps its default. When only "ipapi_base" is given, the
  // first probe URL follows it so both lookups reach the same service.
  static Endpoints from_settings(const app::json& settings);

  // ipapi_base + "/json/?lang=ru"
  std::string ipapi_own_url() const;
};

// "a.b.c.d" or "a.b.c.d:port" with a dotted IPv4 address; absent when malformed.
std::optional<SocksTarget> parse_socks_target(const std::string& text);

}  // namespace korvi::engine
