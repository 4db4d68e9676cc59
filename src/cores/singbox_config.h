#pragma once
#include <array>
#include <optional>
#include <string>

#include "cores/config_error.h"
#include "cores/json_text.h"
#include "cores/node_fields.h"
#include "nodes/server_node.h"

namespace korvi::cores {

// Ranges that never enter the tunnel.
inline constexpr std::array<const char*, 10> LOCAL_NETWORKS = {
    "10.0.0.0/8",    "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "169.254.0.0/16",
    "100.64.0.0/10", "224.0.0.0/4",   "fc00::/7",       "fe80::/10",   "::1/128"};

// The whole TUN-mode configuration as the text the core reads: TUN inbound, DNS over HTTPS
// through the proxy, local networks direct, the node's outbound tagged "proxy". Pure; fails only
// with the outbound's error.
ConfigResult<std::string> build_singbox_config(const nodes::ServerNode& node,
                                               JsonLayout layout = JsonLayout::pretty);
// The same appended to out, which keeps its room for the next one; on an error out is unchanged.
std::optional<ConfigError> append_singbox_config(std::string& out, const nodes::ServerNode& node,
                                                 JsonLayout layout);
std::optional<ConfigError> append_singbox_config(std::string& out, const NodeFields& node, JsonLayout layout);

}  // namespace korvi::cores
