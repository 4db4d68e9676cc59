#pragma once
#include <optional>
#include <string>

#include "cores/config_error.h"
#include "cores/json_text.h"
#include "cores/node_fields.h"
#include "nodes/server_node.h"

namespace korvi::cores {

// The whole Xray configuration for one node as the text the core reads: HTTP 127.0.0.1:41089 and
// SOCKS 127.0.0.1:41088 in, the node out. Pure; the first problem of the node decides the error.
ConfigResult<std::string> build_xray_config(const nodes::ServerNode& node, bool dns_leak = true,
                                            bool kill_switch = true, bool turbo = true,
                                            JsonLayout layout = JsonLayout::pretty);
// The same appended to out, which keeps its room for the next one; on an error out is unchanged.
std::optional<ConfigError> append_xray_config(std::string& out, const nodes::ServerNode& node, bool dns_leak,
                                              bool kill_switch, bool turbo, JsonLayout layout);
std::optional<ConfigError> append_xray_config(std::string& out, const NodeFields& node, bool dns_leak,
                                              bool kill_switch, bool turbo, JsonLayout layout);

}  // namespace korvi::cores
