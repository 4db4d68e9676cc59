#pragma once
#include <optional>
#include <string_view>

#include "nodes/link_record.h"
#include "nodes/server_node.h"

namespace korvi::nodes {

// Reads one share link (vless://, vmess://, trojan://, ss://, hysteria2:// or hy2://) into a node, or nothing
// when the link cannot be used. A broken URL, Base64 or JSON is written to app.log; a link that merely lacks
// a required part yields nothing silently. Keeps no state, so any thread may call it.
std::optional<ServerNode> parse_vless_uri(std::string_view uri);
// The same reading into a plain record; its node() is what parse_vless_uri gives.
std::optional<LinkRecord> read_link_record(std::string_view uri);

}  // namespace korvi::nodes
