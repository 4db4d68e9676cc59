#pragma once
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/json.h"

// Here rather than in app/ so that the platform backends, which sit below every library, read
// outside JSON the same way as the rest of the program.
namespace korvi::platform {

// Copying, comparing and writing a value recurse, so every text read from a file, an argument or
// standard input is refused beyond this nesting instead of overflowing the stack later.
inline constexpr int JSON_MAX_DEPTH = 200;
inline constexpr const char* JSON_TOO_DEEP = "слишком глубокая вложенность JSON";

// Whether no list or object in text is nested deeper than limit. One pass over the bytes, strings
// skipped; malformed text is left for the parser to refuse.
inline bool json_depth_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The one JSON reader for outside text: throws json::parse_error, or std::runtime_error with
// JSON_TOO_DEEP. The depth is checked before parsing, so the parse itself stays linear. The value
// is the library's parse of text, built without the copies the library's own builder makes of a
// member's whole value each time its object grows: a large node list is held once, not twice.
json parse_json(std::string_view text);

// The same without exceptions: a discarded value on any failure.
json parse_json_or_discarded(std::string_view text);

// The whole file as bytes; nothing and the failure in error when it cannot be read. A directory
// is named as such rather than reported as an empty or broken file.
inline std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "это папка, а не файл";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  // Read at the file's size: a growing buffer would hold the old and the new copy at once.
  std::string bytes;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Whatever the size said, the rest (a file still being written, or one without a size).
  if (!in.bad() && !in.eof()) {
    in.clear();
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
      bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "ошибка чтения файла";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace korvi::platform
