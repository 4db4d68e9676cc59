#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvi::nodes {

// A subscription address as the import box holds it.
struct SubscriptionUrl {
  std::string url;   // the text as written, trimmed
  std::string host;  // for the preview and the log: no user info, no port; IPv6 in brackets
};

// The subscription a text stands for: exactly one http:// or https:// URL after trimming and
// nothing else (no second word, no link the import reader would take itself).
std::optional<SubscriptionUrl> subscription_url(std::string_view text);

// The host of a subscription address, or "" when it has none. What logs and toasts show: the rest
// of the address often carries a personal token.
std::string subscription_host(std::string_view url);

// A node's name as the connection display and the tray show it: an address in it (any
// "scheme://") reduced to its host, and a word with a query ("…?key=value") to its part before
// the path, since a name made from a subscription address carries its token. Everything else as
// it stands.
std::string without_addresses(std::string_view text);

}  // namespace korvi::nodes
