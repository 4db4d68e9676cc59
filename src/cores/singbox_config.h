#pragma once
#include <array>

#include "app/json.h"
#include "cores/config_error.h"
#include "nodes/server_node.h"

namespace korvi {

// Ranges that never enter the tunnel.
inline constexpr std::array<const char*, 10> LOCAL_NETWORKS = {
    "10.0.0.0/8",    "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "169.254.0.0/16",
    "100.64.0.0/10", "224.0.0.0/4",   "fc00::/7",       "fe80::/10",   "::1/128"};

// The node's sing-box outbound, tagged "proxy". Pure.
ConfigResult<json> build_singbox_outbound(const ServerNode& node);

// The whole TUN-mode configuration: TUN inbound, DNS over HTTPS through the proxy, local
// networks direct. Fails only with the outbound's error.
ConfigResult<json> build_singbox_config(const ServerNode& node);

}  // namespace korvi
