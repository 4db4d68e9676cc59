#include "nodes/percent.h"

#include "app/text.h"

namespace korvi::nodes {

using app::utf8_replace_invalid, app::utf8_valid;

namespace {
// The -1 lets the decoder leave a malformed escape as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void percent_decode_append(std::string& out, std::string_view text, bool plus_as_space) {
  const std::size_t at = out.size();
  if (text.find('%') == std::string_view::npos &&
      (!plus_as_space || text.find('+') == std::string_view::npos)) {
    out.append(text);
  } else {
    out.reserve(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Two characters must follow the percent sign: in "a%4" the test is 1 + 2 < 3, which fails,
      // so the text is copied unchanged.
      if (c == '%' && i + 2 < text.size()) {
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi >= 0 && lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
          continue;
        }
      }
      out += (plus_as_space && c == '+') ? ' ' : c;
    }
  }
  // Checked only after the whole text is decoded, since one character may span several escapes, as
  // in %D0%9D.
  const std::string_view added = std::string_view(out).substr(at);
  if (utf8_valid(added)) return;
  // The repaired copy is made before the resize because added points into out.
  std::string fixed = utf8_replace_invalid(added);
  out.resize(at);
  out += fixed;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  percent_decode_append(out, text, plus_as_space);
  return out;
}

std::string percent_encode(std::string_view text, std::string_view also_keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that c >> 4 stays within 0-15 for bytes above 127.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-' || c == '~' ||
                also_keep.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace korvi::nodes
