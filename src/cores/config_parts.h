#pragma once
#include <string_view>

#include "cores/json_text.h"

// Small pieces that the Xray and sing-box configurations write alike.
namespace korvi::cores {

inline std::string_view or_default(std::string_view text, std::string_view fallback) {
  return text.empty() ? fallback : text;
}

// "headers": {"Host": host} of a WebSocket transport, when the node names a host.
inline void write_host_header(JsonText& w, std::string_view host) {
  if (host.empty()) return;
  w.key("headers");
  w.begin_object();
  w.member("Host", host);
  w.end_object();
}

}  // namespace korvi::cores
