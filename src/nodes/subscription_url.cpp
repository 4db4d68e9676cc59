/*
 * Recognises a text that is exactly one http or https address, and cuts addresses out of display
 * names. Both paths take the host from the same parser, which drops user info and port and answers
 * with an empty string when the address is malformed. Nothing is kept between calls.
 */
#include "nodes/subscription_url.h"

#include "app/text.h"
#include "nodes/bulk_import.h"

namespace korvi::nodes {

using app::equal_lower, app::split_ws_views, app::trim_view;

namespace {

std::string_view after_scheme(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.size() > scheme.size() && equal_lower(url.substr(0, scheme.size()), scheme))
      return url.substr(scheme.size());
  }
  return {};
}

// True for empty text, so a host with no port, or with a bare colon after it, passes.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The host of what follows "scheme://", or "" when it names none.
std::string host_after_scheme(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last @ ends the user info: "u:p@x@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host, port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return "";
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return "";
    if (!tail.empty()) port = tail.substr(1);
  } else {
    // A second colon lands in the port and fails the digit check: "a:b:80" gives port "b:80" and
    // so no host.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty() || !all_digits(port)) return "";
  return std::string(host);
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// One word of a name: an address in it gives only its host, a query its part before the path.
std::string without_address(std::string_view word) {
  if (const auto sep = word.find("://"); sep != std::string_view::npos) {
    std::size_t start = sep;
    while (start > 0 && is_scheme_char(word[start - 1])) --start;
    while (start < sep &&
           !((word[start] >= 'a' && word[start] <= 'z') || (word[start] >= 'A' && word[start] <= 'Z')))
      ++start;
    if (start < sep) {
      const std::string host = host_after_scheme(word.substr(sep + 3));
      return std::string(word.substr(0, start)) + (host.empty() ? "…" : host);
    }
  }
  if (const auto query = word.find('?');
      query != std::string_view::npos && word.find('=', query) != std::string_view::npos) {
    // "h/sub?k=v" is cut at the slash to "h"; a word that begins with the separator has nothing
    // left to show but the ellipsis.
    const auto cut = word.find_first_of("/?");
    return cut == 0 ? std::string("…") : std::string(word.substr(0, cut));
  }
  return std::string(word);
}

}  // namespace

std::string subscription_host(std::string_view url) {
  return host_after_scheme(after_scheme(url));
}

std::string without_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Whitespace is copied byte by byte, so the name keeps its spacing.
    if (is_ascii_space(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_ascii_space(text[end])) ++end;
    out += without_address(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::optional<SubscriptionUrl> subscription_url(std::string_view text) {
  const std::string_view url = trim_view(text);
  if (after_scheme(url).empty()) return std::nullopt;
  // Where char is signed, UTF-8 bytes above 0x7f would be negative and rejected as control
  // characters; unsigned char lets them through.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  // Unicode spaces between words too: a second word is text beside the address.
  if (split_ws_views(url).size() != 1) return std::nullopt;
  // An address that carries a node link is a link for the import reader, not a subscription.
  if (!unique_link_views(url).empty()) return std::nullopt;
  std::string host = subscription_host(url);
  if (host.empty()) return std::nullopt;
  return SubscriptionUrl{std::string(url), std::move(host)};
}

}  // namespace korvi::nodes
