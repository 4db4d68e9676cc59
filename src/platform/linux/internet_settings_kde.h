#pragma once
#include <filesystem>
#include <mutex>

#include "platform/internet_settings.h"

namespace korvi::platform {

// The KDE Plasma proxy settings: the [Proxy Settings] entries of kioslaverc in the user's config
// folder. A value is the entry's text after "=" exactly as the file holds it (type "s"); an absent
// value is an entry the file does not have, and writing absent removes the entry. Every other
// line of the file is kept byte for byte.
class KdeInternetSettings : public InternetSettings {
 public:
  // path: empty means $XDG_CONFIG_HOME/kioslaverc (~/.config/kioslaverc) at the time of each call.
  explicit KdeInternetSettings(std::filesystem::path path = {}) : path_(std::move(path)) {}

  static const std::vector<std::string>& kde_names();

  std::string kind() const override { return "kde"; }
  ProxyDialect dialect() const override { return ProxyDialect::kde; }
  const std::vector<std::string>& names() const override { return kde_names(); }
  ProxyValues read() override;
  std::optional<std::string> write(const ProxyValues& values) override;
  // Asks running KDE applications to read the proxy settings again (a session bus signal).
  void notify() override;
  std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const override;

  std::filesystem::path path() const;

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
};

// The proxy store of the desktop this session runs, from XDG_CURRENT_DESKTOP and
// KDE_FULL_SESSION: "kde" for Plasma, "gnome" for the desktops that keep the GNOME proxy
// settings, "" for any other.
std::string desktop_proxy_store_kind();

}  // namespace korvi::platform
