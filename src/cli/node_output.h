#pragma once
#include <string>

#include "nodes/server_node.h"

namespace korvi::cli {

// A node as one compact JSON line, the same bytes as dump_line of its JSON object, written
// straight from its fields.
std::string node_line(const ServerNode& node);

}  // namespace korvi::cli
