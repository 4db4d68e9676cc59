#pragma once
#include "platform/internet_settings.h"

namespace korvi::platform {

// Registry types of the values kept under the Internet Settings key.
inline constexpr int REG_TYPE_SZ = 1;
inline constexpr int REG_TYPE_EXPAND_SZ = 2;
inline constexpr int REG_TYPE_BINARY = 3;
inline constexpr int REG_TYPE_DWORD = 4;
inline constexpr int REG_TYPE_MULTI_SZ = 7;
inline constexpr int REG_TYPE_QWORD = 11;

// What the five WinINET values mean; shared by the registry and the in-memory store.
// Values of types without a JSON form (REG_BINARY and the rest) are kept as lowercase hex text.
class WininetSettings : public InternetSettings {
 public:
  static const std::vector<std::string>& wininet_names();

  const std::vector<std::string>& names() const override { return wininet_names(); }
  bool is_enabled(const ProxyValues& values) const override;
  bool mentions_our_ports(const ProxyValues& values) const override;
  std::optional<std::string> http_proxy_url(const ProxyValues& values) const override;
  ProxyValues ours(const ProxyValues& current) const override;
  ProxyValues switched_off(const ProxyValues& current) const override;
  ProxyValues without_traces(const ProxyValues& current) const override;
  std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const override;
};

}  // namespace korvi::platform
