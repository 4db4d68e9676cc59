#pragma once
#include <mutex>

#include "platform/internet_settings_gnome.h"

namespace korvi::platform {

// The desktop's proxy settings through GSettings (org.gnome.system.proxy and its children http,
// https and socks). A key with no user value is absent; writing absent resets it.
class GSettingsInternetSettings : public GnomeProxySettings {
 public:
  std::string kind() const override { return "gnome"; }
  ProxyValues read() override;
  std::optional<std::string> write(const ProxyValues& values) override;
  // Desktop applications follow GSettings themselves; there is nothing more to announce.
  void notify() override {}

 private:
  std::mutex mutex_;
};

// The schemas the store needs are installed.
bool gnome_proxy_schema_installed();

}  // namespace korvi::platform
