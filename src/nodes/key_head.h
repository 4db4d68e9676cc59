#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace korvi::nodes {

// The first eight bytes of a key as a number (zeros after a shorter key). Keys of links and their
// bodies are mostly that short, so comparing heads and lengths tells them apart in one step.
constexpr std::uint64_t key_head(std::string_view key) {
  const std::size_t n = key.size() < 8 ? key.size() : 8;
  std::uint64_t head = 0;
  if (std::is_constant_evaluated()) {
    // The number memcpy gives below.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
      head |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << shift;
    }
  } else if (n > 0) {
    std::memcpy(&head, key.data(), n);
  }
  return head;
}

// A key written in the code, its head worked out as it is compiled.
struct CodeKey {
  std::string_view text;
  std::uint64_t head;
  consteval CodeKey(const char* key) : text(key), head(key_head(text)) {}  // NOLINT: from literals
};

// Whether a key whose head is head is the key.
constexpr bool key_is(std::uint64_t head, std::string_view text, const CodeKey& key) {
  return head == key.head && text.size() == key.text.size() && (text.size() <= 8 || text == key.text);
}

}  // namespace korvi::nodes
