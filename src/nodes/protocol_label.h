#pragma once
#include <string>

#include "nodes/server_node.h"

namespace korvi::nodes {

// The short caption shown under a node, such as "VLESS REALITY" or "TROJAN TLS gRPC".
std::string protocol_label(const ServerNode& node);

}  // namespace korvi::nodes
