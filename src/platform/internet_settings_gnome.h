#pragma once
#include "platform/internet_settings.h"

namespace korvi::platform {

// What the GNOME proxy settings mean; shared by the GSettings store and the file store that
// stands in for it. Names are the keys of org.gnome.system.proxy, children as "http.host".
class GnomeProxySettings : public InternetSettings {
 public:
  static const std::vector<std::string>& gnome_names();
  // The GVariant type string of a name ("s", "i", "as").
  static std::string type_of(const std::string& name);

  const std::vector<std::string>& names() const override { return gnome_names(); }
  bool is_enabled(const ProxyValues& values) const override;
  bool mentions_our_ports(const ProxyValues& values) const override;
  std::optional<std::string> http_proxy_url(const ProxyValues& values) const override;
  ProxyValues ours(const ProxyValues& current) const override;
  ProxyValues switched_off(const ProxyValues& current) const override;
  ProxyValues without_traces(const ProxyValues& current) const override;
  std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const override;
};

}  // namespace korvi::platform
