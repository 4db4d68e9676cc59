#pragma once
#include <string>

#include "cores/config_error.h"
#include "cores/json_text.h"
#include "nodes/server_node.h"

namespace korvi::cores {

// The whole Xray configuration for one node as the text the core reads: HTTP 127.0.0.1:41089 and
// SOCKS 127.0.0.1:41088 in, the node out. Pure; the first problem of the node decides the error.
ConfigResult<std::string> build_xray_config(const nodes::ServerNode& node, bool dns_leak = true,
                                            bool kill_switch = true, bool turbo = true,
                                            JsonLayout layout = JsonLayout::pretty);

}  // namespace korvi::cores
