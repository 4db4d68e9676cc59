#pragma once
#include <string>

#include "app/json.h"
#include "cores/config_error.h"
#include "nodes/server_node.h"

namespace korvi {

// The whole Xray configuration for one node: HTTP 127.0.0.1:41089 and SOCKS 127.0.0.1:41088
// in, the node out. Pure; the first problem of the node decides the error.
ConfigResult<json> build_xray_config(const ServerNode& node, bool dns_leak = true, bool kill_switch = true,
                                     bool turbo = true);

// The "streamSettings" object (transport and TLS/REALITY) of the proxy outbound.
ConfigResult<json> build_stream_settings(const ServerNode& node);

// network is the normalised one (as in streamSettings.network); flow is kept only over tcp/raw.
ConfigResult<json> build_vless_user(const ServerNode& node, const std::string& network);
ConfigResult<json> build_vmess_user(const ServerNode& node);
ConfigResult<json> build_trojan_settings(const ServerNode& node, const std::string& address, int port);
ConfigResult<json> build_ss_settings(const ServerNode& node, const std::string& address, int port);

}  // namespace korvi
