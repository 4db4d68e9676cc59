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

// A store of the five WinINET values; shared by the registry and the in-memory store.
// Values of types without a JSON form (REG_BINARY and the rest) are kept as lowercase hex text.
class WininetSettings : public InternetSettings {
 public:
  static const std::vector<std::string>& wininet_names();

  ProxyDialect dialect() const override { return ProxyDialect::wininet; }
  const std::vector<std::string>& names() const override { return wininet_names(); }
  std::optional<std::string> check_item(const std::string& name, const ProxyItem& item) const override;
};

}  // namespace korvi::platform
