#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 text helpers with Unicode rules: user text arrives from chat apps and web pages, where a
// no-break space or a Cyrillic host is ordinary.
namespace korvi::app {

// White space as str.isspace() knows it: category Zs or bidi class WS, B or S.
bool is_unicode_space(char32_t cp);
std::string trim_ws(std::string_view text);
namespace detail {
std::string_view trim_spaces(std::string_view text);
}
// The same as a view into text. The usual case is inline: the ends are ASCII and not space (every
// ASCII space is at most 0x20), so there is nothing to trim.
inline std::string_view trim_view(std::string_view text) {
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first > 0x20 && first < 0x80 && last > 0x20 && last < 0x80) return text;
  }
  return detail::trim_spaces(text);
}
std::vector<std::string> split_ws(std::string_view text);
// The same pieces as views into text.
std::vector<std::string_view> split_ws_views(std::string_view text);
// Unicode lower case (simple case mapping), invalid bytes kept as they are.
std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);
// Whether the lower-case forms of a and b are the same, and a hash of the lower-case form, both
// without building it.
bool equal_lower(std::string_view a, std::string_view b);
std::size_t hash_lower(std::string_view text);
// Whether every byte is ASCII.
bool all_ascii(std::string_view text);
std::string utf8_drop_invalid(std::string_view bytes);
std::string utf8_replace_invalid(std::string_view bytes);  // invalid sequences become U+FFFD
bool utf8_valid(std::string_view bytes);
std::size_t utf8_length(std::string_view text);
// The first max_chars code points.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);
void utf8_append(std::string& out, char32_t cp);

// Decodes one code point at text[pos]; returns its length in bytes, or 0 when the bytes there are
// not valid UTF-8 (cp is then left unspecified).
std::size_t utf8_decode(std::string_view text, std::size_t pos, char32_t& cp);

}  // namespace korvi::app
