#pragma once
#include "platform/internet_settings.h"

namespace korvi::platform {

// A store of the GNOME proxy settings; shared by the GSettings store and the file store that
// stands in for it. Names are the keys of org.gnome.system.proxy, children as "http.host".
class GnomeProxySettings : public InternetSettings {
 public:
  static const std::vector<std::string>& gnome_names();
  // The GVariant type string of a name ("s", "i", "as").
  static std::string type_of(const std::string& name);

  ProxyDialect dialect() const override { return ProxyDialect::gnome; }
  const std::vector<std::string>& names() const override { return gnome_names(); }
  std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const override;
};

}  // namespace korvi::platform
