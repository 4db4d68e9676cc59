/*
 * Works out where an HTTP redirect leads and whether it may be followed. resolve_location() joins
 * a Location value to the current URL purely as text, without validating the result.
 * redirect_allowed() compares two URLs by origin, using split() to break each into lower-case
 * scheme, lower-case host and numeric port; a URL that split() cannot read is refused. No state is
 * kept between calls.
 */
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/http_transport.h"

namespace korvi::platform {

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string rest;  // path, query and fragment, from the first "/", "?" or "#"
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters because std::tolower is undefined for negative values other than EOF, which
  // bytes above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Origin> split(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Origin o;
  o.scheme = lower(url.substr(0, colon));
  std::string_view after = url.substr(colon + 3);
  const auto end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  o.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view port;
  // An IPv6 literal has colons of its own, so the port is looked for after the bracket:
  // "[::1]:8080" gives host "[::1]" and port 8080.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    o.host = lower(authority.substr(0, close + 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else {
    const auto c = authority.rfind(':');
    o.host = lower(authority.substr(0, c));
    if (c != std::string_view::npos) port = authority.substr(c + 1);
  }
  if (o.host.empty()) return std::nullopt;
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  } else {
    // Five digits reach 99999 at most, so the sum below cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      o.port = o.port * 10 + (c - '0');
    }
    if (o.port > 65535) return std::nullopt;
  }
  return o;
}

}  // namespace

std::string resolve_location(std::string_view base_url, std::string_view location) {
  if (location.find("://") != std::string_view::npos) {
    // Absolute only when what stands before "://" is a scheme name.
    const auto colon = location.find("://");
    bool scheme = colon > 0;
    for (std::size_t i = 0; i < colon && scheme; ++i) {
      const char c = location[i];
      scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) return std::string(location);
  }
  const auto sep = base_url.find("://");
  if (sep == std::string_view::npos) return std::string(location);
  const std::string_view scheme = base_url.substr(0, sep);
  // The location brings its own host here and borrows just the scheme.
  if (location.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(location);
  const std::string_view after = base_url.substr(sep + 3);
  const auto path_start = after.find_first_of("/?#");
  // Without a path path_start is npos, and adding it unclamped would wrap around; min() makes the
  // origin the whole base URL instead.
  const std::string origin = std::string(base_url.substr(0, sep + 3 + std::min(path_start, after.size())));
  if (!location.empty() && location.front() == '/') return origin + std::string(location);
  // Relative to the folder of the current path.
  std::string path = path_start == std::string_view::npos ? "/" : std::string(after.substr(path_start));
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path.front() != '/') path = "/" + path;
  if (!location.empty() && (location.front() == '?' || location.front() == '#')) {
    return origin + path + std::string(location);
  }
  return origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

bool redirect_allowed(std::string_view method, std::string_view from_url, std::string_view to_url) {
  if (method != "GET") return false;
  const auto from = split(from_url);
  const auto to = split(to_url);
  if (!from || !to) return false;
  if (to->scheme != "http" && to->scheme != "https") return false;
  // Moving from http to https on the same host is refused as well, since the schemes differ.
  return from->scheme == to->scheme && from->host == to->host && from->port == to->port;
}

std::string origin_text(std::string_view url) {
  const auto o = split(url);
  if (!o) return "неизвестный адрес";
  return o->scheme + "://" + o->host + ":" + std::to_string(o->port);
}

}  // namespace korvi::platform
