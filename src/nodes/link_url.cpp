#include "nodes/link_url.h"

#include <algorithm>
#include <cstring>

#include "app/text.h"
#include "nodes/percent.h"

namespace korvi::nodes {

using app::to_lower_unicode, app::utf8_valid;

namespace {
bool has_upper_or_non_ascii(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}
}  // namespace

bool read_link_url(std::string_view link, LinkUrl& url, std::string& error) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t hash = link.find('#');
  if (hash != npos) url.fragment = link.substr(hash + 1);
  const std::size_t q = link.substr(0, hash).find('?');
  // A "?" after the "#" belongs to the fragment, so the search stops at the hash.
  if (q != npos) url.query = link.substr(q + 1, hash == npos ? npos : hash - q - 1);
  const std::size_t sep = link.find("://");
  std::string_view after = sep == npos ? std::string_view() : link.substr(sep + 3);
  // The authority ends at the first "/", "?" or "#" after the scheme. The link's first "?" and "#"
  // are known already, unless one of them comes before the scheme's end.
  std::size_t authority_end = after.size();
  if (sep != npos) {
    const std::size_t start = sep + 3;
    if (hash == npos || hash >= start) {
      if (hash != npos) authority_end = hash - start;
      if (q != npos) {
        authority_end =
            std::min(authority_end, q >= start ? q - start : after.substr(0, authority_end).find('?'));
      }
    } else {
      authority_end = std::min(authority_end, after.find_first_of("?#"));
    }
    authority_end = std::min(authority_end, after.substr(0, authority_end).find('/'));
  }
  std::string_view authority = after.substr(0, authority_end);
  url.authority = authority;

  std::string_view hostport = authority;
  // The last "@" divides, so a password may hold one written out: "a@b@h" gives the user info
  // "a@b" and the host "h".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
  }
  url.username = url.userinfo.substr(0, url.userinfo.find(':'));

  std::string_view host;
  std::string_view port;
  // Brackets are looked for first, because the colons of an IPv6 address would otherwise be taken
  // for the start of the port: "[::1]:443" gives "::1" and "443".
  if (auto open = hostport.find('['); open != std::string_view::npos) {
    auto close = hostport.find(']', open);
    if (close == std::string_view::npos) {
      error = "незакрытая скобка IPv6-адреса";
      return false;
    }
    host = hostport.substr(open + 1, close - open - 1);
    std::string_view tail = hostport.substr(close + 1);
    if (auto colon = tail.find(':'); colon != std::string_view::npos) port = tail.substr(colon + 1);
  } else {
    if (hostport.find(']') != std::string_view::npos) {
      error = "лишняя скобка в адресе";
      return false;
    }
    auto colon = hostport.find(':');
    host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  }
  if (has_upper_or_non_ascii(host)) {
    url.lower_host = to_lower_unicode(host);
    url.host = url.lower_host;
  } else {
    url.host = host;
  }

  // An empty port, as in "h:", is no error and leaves url.port untouched.
  if (!port.empty()) {
    long value = 0;
    bool digits = true;
    for (char c : port) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
      // Stopping here keeps a long run of digits from overflowing value. What follows is not
      // looked at, so "99999x" is reported as out of range, not as a non-number.
      if (value > 65535) break;
    }
    if (!digits) {
      error.assign("порт не является числом: '").append(port).append("'");
      return false;
    }
    if (value > 65535) {
      error.assign("порт вне диапазона 0-65535: ").append(port);
      return false;
    }
    url.port = static_cast<int>(value);
  }
  return true;
}

namespace {
bool has_upper_or_escape(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || c == '%' || c == '+' || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}
}  // namespace

// Keys are decoded and lower-cased, values only decoded. A piece of a valid query needs no UTF-8
// check of its own, since it is cut at ASCII characters.
LinkQuery::Piece LinkQuery::piece(std::string_view raw, bool lower_key) {
  Piece p;
  const bool plain = lower_key ? !has_upper_or_escape(raw)
                               : query_plain_ || (raw.find('%') == std::string_view::npos &&
                                                  raw.find('+') == std::string_view::npos &&
                                                  (query_valid_ || utf8_valid(raw)));
  if (plain) {
    p.offset = static_cast<std::uint32_t>(raw.data() - query_.data());
    p.size = static_cast<std::uint32_t>(raw.size());
    return p;
  }
  p.decoded = true;
  // An offset stays right when decoded_ grows and moves its bytes; a pointer would not.
  p.offset = static_cast<std::uint32_t>(decoded_.size());
  if (lower_key) {
    decoded_ += to_lower_unicode(percent_decode(raw, true));
  } else {
    percent_decode_append(decoded_, raw, true);
  }
  p.size = static_cast<std::uint32_t>(decoded_.size() - p.offset);
  return p;
}

LinkQuery::LinkQuery(std::string_view query)
    : query_(query),
      query_valid_(utf8_valid(query)),
      query_plain_(query_valid_ && query.find('%') == std::string_view::npos &&
                   query.find('+') == std::string_view::npos) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && eq + 1 < pair.size()) {
      Pair p;
      p.key = piece(pair.substr(0, eq), true);
      p.key_head = key_head(view(p.key));
      seen_ |= head_bit(p.key_head);
      p.value = piece(pair.substr(eq + 1), false);
      add(p);
      // The index keeps the first pair of a repeated key, as the search does.
      if (count_ == kIndexFrom) {
        for (std::size_t i = 0; i < count_; ++i) index_.emplace(std::string(view(pair_at(i).key)), i);
      } else if (count_ > kIndexFrom) {
        index_.emplace(std::string(view(p.key)), count_ - 1);
      }
    }
    start = end + 1;
  }
}

void LinkQuery::add(const Pair& p) {
  if (count_ < kInline) {
    inline_[count_] = p;
  } else {
    more_.push_back(p);
  }
  ++count_;
}

// Finds nothing until the index has been filled, so it suits only queries of at least kIndexFrom
// pairs. The key must be in lower case, as the stored ones are.
const LinkQuery::Pair* LinkQuery::find_indexed(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &pair_at(it->second);
}

}  // namespace korvi::nodes
