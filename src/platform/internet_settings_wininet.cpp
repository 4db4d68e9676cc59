/*
 * Checks that a value for the Windows proxy store has the JSON form its registry type needs. The
 * type comes from the item itself, and the name serves only the failure text, so an unknown name
 * is not refused here.
 */
#include "platform/internet_settings_wininet.h"

#include <cstdint>
#include <limits>

namespace korvi::platform {

namespace {

// Two digits make one byte, so "0a1" is refused, while an empty text passes as zero bytes.
bool is_hex_text(const std::string& s) {
  if (s.size() % 2 != 0) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& WininetSettings::wininet_names() {
  static const std::vector<std::string> names = {"ProxyEnable", "ProxyServer", "ProxyOverride",
                                                 "AutoConfigURL", "ProxyAutoDetect"};
  return names;
}

std::optional<std::string> WininetSettings::check_item(const std::string& name, const ProxyItem& item) const {
  if (!item.type.is_number_integer()) return "у значения " + name + " нет целого типа";
  const auto type = item.type.get<std::int64_t>();
  const json& v = item.value;
  bool fits = false;
  switch (type) {
    case REG_TYPE_DWORD:
      fits = v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
             v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
      break;
    case REG_TYPE_QWORD:
      // The unsigned test comes first because 9223372036854775808 read as int64 would come out
      // negative and be refused.
      fits = v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0);
      break;
    case REG_TYPE_SZ:
    case REG_TYPE_EXPAND_SZ:
      fits = v.is_string();
      break;
    case REG_TYPE_MULTI_SZ:
      fits = v.is_array();
      for (const auto& s : v) fits = fits && s.is_string();
      break;
    default:
      // A type without a case of its own, such as REG_TYPE_BINARY, must itself fit 32 bits and
      // carry hex text.
      fits = type >= 0 && type <= std::numeric_limits<std::uint32_t>::max() && v.is_string() &&
             is_hex_text(v.get<std::string>());
      break;
  }
  if (!fits) return "значение " + name + " не подходит к типу " + std::to_string(type);
  return std::nullopt;
}

}  // namespace korvi::platform
