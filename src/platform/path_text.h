#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace korvi {

// A path as UTF-8 text and back. path::string() and path(std::string) use the ANSI code page on
// Windows, which cannot hold a Cyrillic user folder; these are the same on every system.
inline std::string path_text(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

inline std::filesystem::path text_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace korvi
