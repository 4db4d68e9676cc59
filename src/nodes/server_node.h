#pragma once
#include <string>
#include <string_view>

#include "app/json.h"

namespace korvi {

// A node is an order-keeping JSON object; absent fields read as their defaults and unknown
// fields are carried along.
using ServerNode = json;

// Absent, null, false, 0 and "" give ""; anything else its text form, trimmed.
std::string _clean(const json& value);
// The cleaned field, or "" when the node has no such field (or is not an object).
std::string field(const ServerNode& node, const char* key);
// True when text is exactly 8-4-4-4-12 hexadecimal digits.
bool uuid_matches(std::string_view text);
// "vmess", "trojan", "shadowsocks", "hysteria2", otherwise "vless".
std::string node_proto(const ServerNode& node);
// The port as stored, 443 when absent.
std::string port_text(const ServerNode& node);
// The port to connect to: 443 when absent, 0 or unreadable.
int node_port(const ServerNode& node);
// "{ip}:{port}:{protocol}".
std::string _server_key(const ServerNode& node);
// country, else name, else the caller's fallback.
std::string display_name(const ServerNode& node, const std::string& fallback);
// JSON truth value: false, null, 0, "", [] and {} are off.
bool truthy(const json& value);

}  // namespace korvi
