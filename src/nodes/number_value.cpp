#include "nodes/number_value.h"

#include <cmath>
#include <string>

#include "app/text.h"

namespace korvi::nodes {

using app::json, app::trim_view;

std::optional<long long> whole_number(const json& value) {
  // Checked first: is_number_integer() is true for unsigned values as well.
  if (value.is_number_unsigned()) {
    auto u = value.get<unsigned long long>();
    // Above the signed maximum the cast would no longer keep the value.
    if (u > static_cast<unsigned long long>(9223372036854775807LL)) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The limit sits just below 2^63, because casting a double outside the range of long long is
    // undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (!value.is_string()) return std::nullopt;
  return whole_number_text(value.get_ref<const std::string&>());
}

std::optional<long long> whole_number_text(std::string_view raw) {
  const std::string_view text = trim_view(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blank text or a lone sign gives nothing, not 0.
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so v cannot overflow: after 922337203685477580 a 7 still fits, an
    // 8 gives nothing.
    if (v > (9223372036854775807LL - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

int whole_port(const json* value) {
  if (!value) return 443;
  auto v = whole_number(*value);
  if (!v || *v <= 0 || *v > 65535) return 443;
  return static_cast<int>(*v);
}

}  // namespace korvi::nodes
