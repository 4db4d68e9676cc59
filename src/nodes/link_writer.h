#pragma once
#include <string>

#include "nodes/server_node.h"

namespace korvi::nodes {

// The share link of a node: vmess://, ss://, trojan://, hysteria2:// or, for everything else,
// vless://. Never fails on missing fields.
std::string build_vless_uri(const ServerNode& node);

}  // namespace korvi::nodes
