#include "nodes/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "app/text.h"

namespace korvi::nodes {

using app::all_ascii;

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, const char* alphabet, bool fill) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (fill) out += "==";
  } else if (rest == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (fill) out += '=';
  }
  return out;
}

constexpr std::array<signed char, 256> make_table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) {
    t[static_cast<unsigned char>(kStd[i])] = static_cast<signed char>(i);
    t[static_cast<unsigned char>(kUrl[i])] = static_cast<signed char>(i);
  }
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, kStd, true);
}
std::string base64_encode_url(std::string_view bytes) {
  return encode(bytes, kUrl, false);
}

bool base64_decode_link(std::string_view text, std::string& out, std::string* error) {
  // Base64 is ASCII: a non-ASCII letter means the text is something else (a written-out password),
  // and skipping it would turn that text into a few bytes of garbage.
  if (!all_ascii(text)) {
    if (error) *error = "в Base64 есть символы вне ASCII";
    return false;
  }
  std::size_t padded = (text.size() + 3) / 4 * 4;
  std::size_t total_fill = padded - text.size();
  // Written through a plain index into a buffer of the largest size, cut to length at the end.
  // One byte more than the largest size: a group is stored as four bytes, the last of them
  // overwritten by the next group or cut off at the end.
  out.resize(padded / 4 * 3 + 1);
  std::size_t n = 0;
  int quad = 0;
  unsigned left = 0;
  int pads = 0;
  std::size_t data_chars = 0;
  auto feed_pad = [&]() {
    // A fill only counts once at least two data characters of the group are there.
    if (quad >= 2 && quad + ++pads >= 4) return true;
    return false;
  };
  bool done = false;
  for (std::size_t i = 0; i < text.size() && !done; ++i) {
    // Whole groups of four data characters, the usual case, in one step.
    {
      const auto* in = reinterpret_cast<const unsigned char*>(text.data());
      char* o = out.data();
      const std::size_t size = text.size();
      std::size_t k = i;
      std::size_t m = n;
      while (quad == 0 && k + 4 <= size) {
        const int a = kTable[in[k]];
        const int b = kTable[in[k + 1]];
        const int c = kTable[in[k + 2]];
        const int d = kTable[in[k + 3]];
        if ((a | b | c | d) < 0) break;
        const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) |
                                (static_cast<std::uint32_t>(b) << 12) | (static_cast<std::uint32_t>(c) << 6) |
                                static_cast<std::uint32_t>(d);
        // The three bytes first in memory, in one store.
        std::uint32_t bytes = v << 8;
        if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap32(bytes);
        std::memcpy(o + m, &bytes, 4);
        m += 3;
        k += 4;
      }
      if (k != i) {
        data_chars += k - i;
        pads = 0;
        n = m;
        i = k;
      }
    }
    if (i >= text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      done = feed_pad();
      continue;
    }
    int v = kTable[c];
    if (v < 0) continue;
    ++data_chars;
    pads = 0;
    switch (quad) {
      case 0:
        left = static_cast<unsigned>(v);
        quad = 1;
        break;
      case 1:
        out[n++] = static_cast<char>((left << 2) | (static_cast<unsigned>(v) >> 4));
        left = static_cast<unsigned>(v) & 0x0F;
        quad = 2;
        break;
      case 2:
        out[n++] = static_cast<char>((left << 4) | (static_cast<unsigned>(v) >> 2));
        left = static_cast<unsigned>(v) & 0x03;
        quad = 3;
        break;
      default:
        out[n++] = static_cast<char>((left << 6) | static_cast<unsigned>(v));
        quad = 0;
        break;
    }
  }
  for (std::size_t k = 0; k < total_fill && !done; ++k) done = feed_pad();
  if (!done && quad != 0) {
    if (error) {
      if (quad == 1) {
        error->assign("неверный Base64: число символов данных (")
            .append(std::to_string(data_chars))
            .append(") на 1 больше кратного 4");
      } else {
        *error = "неверный Base64: не хватает дополнения \"=\"";
      }
    }
    return false;
  }
  out.resize(n);
  return true;
}

std::optional<std::string> base64_decode_link(std::string_view text, std::string* error) {
  std::string out;
  if (!base64_decode_link(text, out, error)) return std::nullopt;
  return out;
}

}  // namespace korvi::nodes
