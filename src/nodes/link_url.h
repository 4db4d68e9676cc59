#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodes/key_head.h"

namespace korvi::nodes {

// The parts of a share link read as a URL; texts are raw (not percent-decoded) except the host.
// The views point into the link, which must outlive the result.
struct LinkUrl {
  LinkUrl() = default;
  LinkUrl(const LinkUrl&) = delete;  // host may point into the object itself
  LinkUrl& operator=(const LinkUrl&) = delete;

  std::string_view authority;
  std::string_view userinfo;  // before the last "@" of the authority
  std::string_view username;  // the user-info up to its first ":"
  std::string_view host;      // lower case, without the brackets of an IPv6 literal
  int port = 0;               // 0 when missing, empty or written as 0
  std::string_view query;     // after the first "?" before the fragment
  std::string_view fragment;  // after the first "#"
  std::string lower_host;     // host's text when the link's was not in lower case
};

// Fails (false, with error set) on a port that is not 0-65535 in ASCII digits or on an unbalanced
// IPv6 bracket.
bool read_link_url(std::string_view link, LinkUrl& url, std::string& error);

// Query pairs split at "&", keys and values percent-decoded with "+" as a space. Pairs without "="
// or with an empty value are left out; keys compare without regard to letter case, first value wins.
// Views point into the query or into the object, which must outlive them.
class LinkQuery {
 public:
  explicit LinkQuery(std::string_view query);
  // The value, or "" when the parameter is absent. key must be in lower case.
  std::string_view get(const CodeKey& key) const {
    const Pair* pair = find(key);
    return pair ? view(pair->value) : std::string_view();
  }
  bool has(const CodeKey& key) const { return find(key) != nullptr; }

 private:
  // A text of the query as written, or one decoded into decoded_.
  struct Piece {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool decoded = false;
  };
  struct Pair {
    Piece key;
    Piece value;
    std::uint64_t key_head = 0;  // see key_head()
  };
  std::string_view view(const Piece& piece) const {
    return std::string_view(piece.decoded ? std::string_view(decoded_) : query_)
        .substr(piece.offset, piece.size);
  }
  Piece piece(std::string_view raw, bool lower_key);
  // Inline, so that the head of a key written in the reader is worked out as it is compiled.
  const Pair* find(const CodeKey& key) const {
    // Most keys a reader asks for are absent; the mask turns nearly all of those away at once.
    if (!(seen_ & head_bit(key.head))) return nullptr;
    if (!index_.empty()) return find_indexed(key.text);
    // Repeated keys are all kept; the first is found, so the first value wins.
    for (std::size_t i = 0; i < count_; ++i) {
      const Pair& p = inline_[i];
      if (p.key_head == key.head && p.key.size == key.text.size() && key_is(p.key_head, view(p.key), key))
        return &p;
    }
    return nullptr;
  }
  const Pair* find_indexed(std::string_view key) const;

  // One of 64 bits for a key head, well spread for short lower-case keys.
  static constexpr std::uint64_t head_bit(std::uint64_t head) {
    return std::uint64_t{1} << ((head * 0x9E3779B97F4A7C15ULL) >> 58);
  }

  std::string_view query_;
  std::uint64_t seen_ = 0;  // head_bit of every key present
  bool query_valid_;        // then every piece between "&" and "=" is valid UTF-8 as well
  bool query_plain_;        // valid, and no "%" or "+": every value is as written
  std::string decoded_;
  // A link carries a dozen parameters: they are kept in the object and searched in turn, which
  // beats a hash table; the table is added only for a link with many more.
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t kInline = kIndexFrom;
  std::array<Pair, kInline> inline_{};
  std::size_t count_ = 0;
  std::vector<Pair> more_;
  const Pair& pair_at(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  void add(const Pair& p);
  std::unordered_map<std::string, std::size_t> index_;  // owns its keys: decoded_ may move
};

}  // namespace korvi::nodes
