#pragma once
// A readable, unique name for a case of a parameterised test, made from the text the case is about
// (a link, a label): its letters and digits, other runs as one "_", cut short, and the case's
// index, since two cases may read alike.
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvi::test {

inline std::string case_name(std::string_view text, std::size_t index, std::size_t max_chars = 40) {
  std::string name;
  for (unsigned char c : text) {
    if (name.size() >= max_chars) break;
    if (std::isalnum(c) && c < 0x80) {
      name += static_cast<char>(c);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty()) name = "empty";
  return name + "_" + std::to_string(index);
}

}  // namespace korvi::test
