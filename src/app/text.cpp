#include "app/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace korvi::app {

namespace {
// The first position at or after pos whose 8-byte word holds a non-ASCII byte (or the last few
// bytes): text from links and configurations is almost all ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t pos) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Four words at a time, then one.
  while (pos + 32 <= bytes.size()) {
    std::uint64_t w[4];
    std::memcpy(w, bytes.data() + pos, 32);
    if ((w[0] | w[1] | w[2] | w[3]) & kHigh) break;
    pos += 32;
  }
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & kHigh) break;
    pos += 8;
  }
  return pos;
}

// Length of the well-formed sequence at pos (need), or of its longest well-formed start (have < need).
void utf8_scan(std::string_view text, std::size_t pos, std::size_t& need, std::size_t& have, char32_t& cp) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = b(pos);
  have = 1;
  if (c < 0x80) {
    need = 1;
    cp = c;
    return;
  }
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    need = 2;  // never completes: a stray continuation byte or an impossible lead byte
    return;
  }
  while (have < need && pos + have < text.size()) {
    unsigned char d = b(pos + have);
    if (d < lo || d > hi) return;
    cp = (cp << 6) | (d & 0x3F);
    lo = 0x80;
    hi = 0xBF;
    ++have;
  }
}
}  // namespace

std::size_t utf8_decode(std::string_view text, std::size_t pos, char32_t& cp) {
  if (pos >= text.size()) return 0;
  std::size_t need = 0, have = 0;
  utf8_scan(text, pos, need, have, cp);
  return have == need ? need : 0;
}

void utf8_append(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_unicode_space(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  return p->category == UTF8PROC_CATEGORY_ZS || p->bidi_class == UTF8PROC_BIDI_CLASS_WS ||
         p->bidi_class == UTF8PROC_BIDI_CLASS_B || p->bidi_class == UTF8PROC_BIDI_CLASS_S;
}

namespace {
// White space of the ASCII range (what is_unicode_space says of it): tab to carriage return, the
// four separators 0x1C-0x1F and the space. A constant table: pasted text is mostly ASCII.
constexpr std::array<bool, 128> kAsciiSpaces = [] {
  std::array<bool, 128> t{};
  for (int c = 0x09; c <= 0x0D; ++c) t[c] = true;
  for (int c = 0x1C; c <= 0x20; ++c) t[c] = true;
  return t;
}();
const std::array<bool, 128>& ascii_spaces() {
  return kAsciiSpaces;
}

// Byte length of the space at pos, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return ascii_spaces()[b] ? 1 : 0;
  char32_t cp = 0;
  std::size_t n = utf8_decode(text, pos, cp);
  return (n && is_unicode_space(cp)) ? n : 0;
}

// Start of the space that ends at end (exclusive), or end when the last character is none.
std::size_t space_before(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t k = end - 1;
  while (k > begin && end - k < 4 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
  std::size_t n = space_at(text, k);
  return (n && k + n == end) ? k : end;
}
}  // namespace

std::string_view detail::trim_spaces(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = space_at(text, begin);
    if (!n) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t k = space_before(text, begin, end);
    if (k == end) break;
    end = k;
  }
  return text.substr(begin, end - begin);
}

std::string trim_ws(std::string_view text) {
  return std::string(trim_view(text));
}

std::vector<std::string_view> split_ws_views(std::string_view text) {
  const auto& ascii = ascii_spaces();
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // Eight printable ASCII characters (every ASCII space is at most 0x20) at a time.
    if (pos + 8 <= text.size()) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + pos, 8);
      if ((((w - 0x2121212121212121ULL) | w) & 0x8080808080808080ULL) == 0) {
        if (start == std::string_view::npos) start = pos;
        pos += 8;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(text[pos]);
    std::size_t n = 0;     // length of the space here
    std::size_t step = 1;  // length of the character here
    if (b < 0x80) {
      n = ascii[b] ? 1 : 0;
    } else {
      char32_t cp = 0;
      std::size_t m = utf8_decode(text, pos, cp);
      if (m && is_unicode_space(cp)) n = m;
      step = m ? m : 1;
    }
    if (n) {
      if (start != std::string_view::npos) {
        out.push_back(text.substr(start, pos - start));
        start = std::string_view::npos;
      }
      pos += n;
      continue;
    }
    if (start == std::string_view::npos) start = pos;
    pos += step;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> split_ws(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split_ws_views(text)) out.emplace_back(piece);
  return out;
}

namespace {
// Simple case mapping of every code point; ASCII on a fast path, invalid bytes kept as they are.
std::string map_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t ascii_end = skip_ascii(text, pos);
    if (ascii_end > pos) {
      std::size_t at = out.size();
      out.append(text.substr(pos, ascii_end - pos));
      for (std::size_t i = at; i < out.size(); ++i) {
        char ch = out[i];
        if (upper ? (ch >= 'a' && ch <= 'z') : (ch >= 'A' && ch <= 'Z'))
          out[i] = static_cast<char>(ch ^ 0x20);
      }
      pos = ascii_end;
      if (pos >= text.size()) break;
    }
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (upper) {
        out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
      } else {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      }
      ++pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = utf8_decode(text, pos, cp);
    if (!n) {
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    auto u = static_cast<utf8proc_int32_t>(cp);
    utf8_append(out, static_cast<char32_t>(upper ? utf8proc_toupper(u) : utf8proc_tolower(u)));
    pos += n;
  }
  return out;
}
}  // namespace

namespace {
// The bytes of to_lower_unicode(text), a character at a time.
class LowerStream {
 public:
  explicit LowerStream(std::string_view text) : t_(text) {}
  // The next piece (1-4 bytes); empty at the end. Valid until the next call.
  std::string_view next() {
    if (pos_ >= t_.size()) return {};
    auto c = static_cast<unsigned char>(t_[pos_]);
    if (c < 0x80) {
      buf_[0] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++pos_;
      return {buf_, 1};
    }
    char32_t cp = 0;
    std::size_t n = utf8_decode(t_, pos_, cp);
    if (!n) {
      buf_[0] = t_[pos_++];
      return {buf_, 1};
    }
    pos_ += n;
    utf8proc_uint8_t bytes[4];
    auto m = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)), bytes);
    std::memcpy(buf_, bytes, static_cast<std::size_t>(m));
    return {buf_, static_cast<std::size_t>(m)};
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  char buf_[4] = {};
};
}  // namespace

bool all_ascii(std::string_view text) {
  for (std::size_t i = skip_ascii(text, 0); i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

namespace {

// ASCII upper-case letters of a word of ASCII bytes made lower case.
std::uint64_t lower_word(std::uint64_t w) {
  const std::uint64_t k = 0x0101010101010101ULL;
  const std::uint64_t above_z = w + k * (0x7F - 'Z');  // high bit set for bytes > 'Z'
  const std::uint64_t from_a = w + k * (0x80 - 'A');   // high bit set for bytes >= 'A'
  const std::uint64_t upper = from_a & ~above_z & (k * 0x80);
  return w | (upper >> 2);
}

// A hash of an ASCII text's lower case, a word at a time.
std::size_t hash_ascii_lower(std::string_view text) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    h = (h ^ lower_word(w)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  if (i < text.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, text.size() - i);
    h = (h ^ lower_word(w)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  return static_cast<std::size_t>(h);
}
}  // namespace

bool equal_lower(std::string_view a, std::string_view b) {
  if (all_ascii(a) && all_ascii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
  LowerStream sa(a);
  LowerStream sb(b);
  std::string_view pa;
  std::string_view pb;
  while (true) {
    if (pa.empty()) pa = sa.next();
    if (pb.empty()) pb = sb.next();
    if (pa.empty() || pb.empty()) return pa.empty() && pb.empty();
    const std::size_t k = std::min(pa.size(), pb.size());
    if (pa.substr(0, k) != pb.substr(0, k)) return false;
    pa.remove_prefix(k);
    pb.remove_prefix(k);
  }
}

std::size_t hash_lower(std::string_view text) {
  // Hashed over the lower-case form, so texts equal_lower calls equal hash alike.
  if (all_ascii(text)) return hash_ascii_lower(text);
  return hash_ascii_lower(to_lower_unicode(text));
}

std::string to_lower_unicode(std::string_view text) {
  return map_case(text, false);
}

std::string to_upper_unicode(std::string_view text) {
  return map_case(text, true);
}

namespace {
// One U+FFFD (or nothing) per maximal ill-formed subpart, the way Unicode recommends.
std::string utf8_filter(std::string_view bytes, bool replace) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t ascii_end = skip_ascii(bytes, pos);
    if (ascii_end > pos) {
      out.append(bytes.substr(pos, ascii_end - pos));
      pos = ascii_end;
      if (pos >= bytes.size()) break;
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out.push_back(bytes[pos++]);
      continue;
    }
    std::size_t need = 0, have = 0;
    char32_t cp = 0;
    utf8_scan(bytes, pos, need, have, cp);
    if (have == need) {
      out.append(bytes.substr(pos, need));
    } else if (replace) {
      out.append("\xEF\xBF\xBD");
    }
    pos += have;
  }
  return out;
}
}  // namespace

std::string utf8_drop_invalid(std::string_view bytes) {
  return utf8_filter(bytes, false);
}
std::string utf8_replace_invalid(std::string_view bytes) {
  return utf8_filter(bytes, true);
}

bool utf8_valid(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    pos = skip_ascii(bytes, pos);
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    if (pos >= bytes.size()) break;
    char32_t cp = 0;
    std::size_t n = utf8_decode(bytes, pos, cp);
    if (!n) return false;
    pos += n;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == max_chars) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

}  // namespace korvi::app
