#pragma once
#include <optional>
#include <string_view>

#include "app/json.h"

namespace korvi::nodes {

// The whole-number value of a JSON value: an integer, a finite number with its fraction cut off,
// or a text of decimal digits (an optional sign, surrounding white space allowed). Nothing for
// anything else or for values beyond the 64-bit range.
std::optional<long long> whole_number(const app::json& value);
// The same for a text.
std::optional<long long> whole_number_text(std::string_view text);

// A port read as a whole number; 443 when missing, 0, unreadable or outside 1-65535.
int whole_port(const app::json* value);

}  // namespace korvi::nodes
