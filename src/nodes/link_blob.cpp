#include "nodes/link_blob.h"

#include "app/text.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"

namespace korvi::nodes {

using app::utf8_drop_invalid;

namespace {

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '_';
}

}  // namespace

std::optional<std::string> decode_link_blob(std::string_view text) {
  // The lenient link decoder skips strangers; a blob must hold nothing but its alphabet, its fill
  // at the end and line breaks, or ordinary words would pass for one.
  std::string packed;
  packed.reserve(text.size());
  std::size_t fill = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++fill;
      continue;
    }
    if (fill > 0 || !base64_char(c)) return std::nullopt;
    packed += c;
  }
  if (packed.empty() || fill > 2 || packed.size() % 4 == 1) return std::nullopt;
  auto bytes = base64_decode_link(packed);
  if (!bytes) return std::nullopt;
  std::string decoded = utf8_drop_invalid(*bytes);
  if (unique_link_views(decoded).empty()) return std::nullopt;
  return decoded;
}

}  // namespace korvi::nodes
