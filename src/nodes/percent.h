#pragma once
#include <string>
#include <string_view>

namespace korvi::nodes {

// "%" and two hexadecimal digits become that byte; the bytes are then read as UTF-8 with every
// ill-formed sequence turned into U+FFFD. Malformed escapes stay as written. With plus_as_space
// (query strings only) "+" is a space.
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// The same, appended to out.
void percent_decode_append(std::string& out, std::string_view text, bool plus_as_space = false);

// UTF-8 bytes with everything except ASCII letters, digits, "_.-~" and the characters of also_keep
// written as %XX (upper case).
std::string percent_encode(std::string_view text, std::string_view also_keep = {});

}  // namespace korvi::nodes
