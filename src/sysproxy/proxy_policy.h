#pragma once
#include <optional>
#include <string>

#include "platform/internet_settings.h"

namespace korvi::sysproxy {

// What the values of a proxy store mean to the program: switched on, pointing at its local ports,
// and the records that put its own values in or take them out again. Pure: no store is touched.
class ProxyPolicy {
 public:
  virtual ~ProxyPolicy() = default;

  // The proxy is switched on.
  virtual bool is_enabled(const platform::ProxyValues& values) const = 0;
  // The values point at one of the program's local ports.
  virtual bool mentions_our_ports(const platform::ProxyValues& values) const = 0;
  // The record that writes the program's own values over current (names to leave alone are not
  // mentioned).
  virtual platform::ProxyValues ours(const platform::ProxyValues& current) const = 0;
  // The record that switches off a proxy pointing at the program's ports and removes its traces.
  virtual platform::ProxyValues switched_off(const platform::ProxyValues& current) const = 0;
  // The record that removes the program's traces and leaves the on/off switch as it is.
  virtual platform::ProxyValues without_traces(const platform::ProxyValues& current) const = 0;
  // While the values switch the proxy on: the HTTP proxy they point at, as "http://host:port".
  virtual std::optional<std::string> http_proxy_url(const platform::ProxyValues& values) const = 0;
};

const ProxyPolicy& wininet_proxy_policy();
const ProxyPolicy& gnome_proxy_policy();
const ProxyPolicy& kde_proxy_policy();

inline const ProxyPolicy& proxy_policy(platform::ProxyDialect dialect) {
  switch (dialect) {
    case platform::ProxyDialect::gnome:
      return gnome_proxy_policy();
    case platform::ProxyDialect::kde:
      return kde_proxy_policy();
    case platform::ProxyDialect::wininet:
      break;
  }
  return wininet_proxy_policy();
}

}  // namespace korvi::sysproxy
