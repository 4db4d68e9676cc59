#pragma once
#include <optional>
#include <string>
#include <vector>

#include "nodes/server_node.h"

// Readings of node fields shared by the Xray and sing-box builders.
namespace korvi::cores {

// ip, else address.
std::string node_address(const ServerNode& node);
// 443 when absent, empty or 0; nothing when the value is not a usable port number.
std::optional<int> node_config_port(const ServerNode& node);
// A whole number read from a field (a number with its fraction cut off, or a text of decimal
// digits); nothing when absent or not a number.
std::optional<long long> node_whole_number(const ServerNode& node, const char* key);
// type in lower case, "tcp" when empty; http/h2c -> h2, splithttp -> xhttp.
std::string node_network(const ServerNode& node);
// security in lower case; empty means reality when pbk is set, else none.
std::string node_security(const ServerNode& node);
// A boolean switch of the node. Text is on only for "true", "1", "yes" or "on", so a hand-edited
// "false" never turns a certificate check off.
bool node_flag(const ServerNode& node, const char* key);
// Items separated by commas and/or white space, empty ones dropped.
std::vector<std::string> split_list(const std::string& text);
// Comma-separated items, each trimmed, empty ones dropped.
std::vector<std::string> split_commas(const std::string& text);
// Password, else id.
std::string node_password(const ServerNode& node);
// flow when it is set, is not "none" and the network carries it (tcp or raw).
std::string node_flow(const ServerNode& node, const std::string& network);
std::string ascii_lower(std::string text);

}  // namespace korvi::cores
