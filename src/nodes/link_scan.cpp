#include <cstdint>
#include <string>
#include <vector>

#include "app/text.h"
#include "nodes/bulk_import.h"

namespace korvi::nodes {

using app::equal_lower, app::hash_lower, app::split_ws_views;

namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
bool latin_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool scheme_char(char c) {
  return latin_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

// Earliest position of any link start, compared without regard to letter case (ASCII folding is
// exact here: no non-ASCII letter lower-cases to a letter of these schemes). Sets len to its length.
std::size_t find_link_start(std::string_view chunk, std::size_t from, std::size_t& len) {
  for (std::size_t p = from; p + 5 <= chunk.size(); ++p) {
    char c = ascii_lower(chunk[p]);
    if (c != 'v' && c != 't' && c != 's' && c != 'h') continue;
    for (std::string_view scheme : VPN_LINK_SCHEMES) {
      if (scheme[0] != c || p + scheme.size() > chunk.size()) continue;
      bool same = true;
      for (std::size_t i = 1; i < scheme.size() && same; ++i) same = ascii_lower(chunk[p + i]) == scheme[i];
      if (same) {
        len = scheme.size();
        return p;
      }
    }
  }
  return std::string_view::npos;
}

// Where the next URL scheme (a Latin letter, then letters, digits, "+", "." or "-", then "://")
// begins at or after from; npos when there is none.
std::size_t find_next_scheme(std::string_view chunk, std::size_t from) {
  std::size_t search = from;
  while (true) {
    std::size_t sep = chunk.find("://", search);
    if (sep == std::string_view::npos) return sep;
    std::size_t run = sep;
    while (run > from && scheme_char(chunk[run - 1])) --run;
    while (run < sep && !latin_letter(chunk[run])) ++run;
    if (run < sep) return run;
    search = sep + 1;
  }
}

bool trailing_junk(char c) {
  switch (c) {
    case '.':
    case ',':
    case ';':
    case ')':
    case ']':
    case '}':
    case '"':
    case '\'':
    case '<':
    case '>':
    case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// The links kept so far, found again by their lower-case form without a copy of it. Open
// addressing in one array: a node per link would cost an allocation for each.
class SeenLinks {
 public:
  explicit SeenLinks(std::vector<std::string_view>& links) : links_(links) {}

  // Adds link to the list unless a link of the same lower-case form is there.
  void add(std::string_view link) {
    if ((links_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = hash_lower(link);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.index == 0) {
        links_.push_back(link);
        slot = {hash, static_cast<std::uint32_t>(links_.size())};
        return;
      }
      if (slot.hash == hash && equal_lower(links_[slot.index - 1], link)) return;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t index = 0;  // 1 + the link's place in the list; 0 for a free slot
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == 0) continue;
      std::size_t i = slot.hash & mask_;
      while (slots_[i].index != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<std::string_view>& links_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The distinct links of text, appended to links in order.
void scan_links(std::string_view text, std::vector<std::string_view>& links) {
  SeenLinks seen(links);
  for (std::string_view chunk : split_ws_views(text)) {
    std::size_t pos = 0;
    while (pos < chunk.size()) {
      std::size_t len = 0;
      std::size_t start = find_link_start(chunk, pos, len);
      if (start == std::string_view::npos) break;
      std::size_t end = find_next_scheme(chunk, start + len);
      if (end == std::string_view::npos) end = chunk.size();
      std::size_t stop = end;
      while (stop > start && trailing_junk(chunk[stop - 1])) --stop;
      std::string_view link = chunk.substr(start, stop - start);
      if (!link.empty()) seen.add(link);
      pos = end;
    }
  }
}

}  // namespace

std::vector<std::string_view> unique_link_views(std::string_view text) {
  std::vector<std::string_view> links;
  scan_links(text, links);
  // The list outlives the reading of a large paste; the room it grew into is given back once the
  // table of seen links is gone, so the copy never needs more than the scan did. A short list
  // keeps its few spare places.
  if (links.capacity() - links.size() > 256) links.shrink_to_fit();
  return links;
}

std::vector<std::string> _unique_links(std::string_view text) {
  std::vector<std::string> links;
  for (std::string_view link : unique_link_views(text)) links.emplace_back(link);
  return links;
}

}  // namespace korvi::nodes
