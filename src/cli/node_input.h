#pragma once
#include <string>

#include "nodes/server_node.h"

namespace korvi::cli {

// One node given as JSON text; throws with a Russian message when it is not a JSON object.
nodes::ServerNode read_node_argument(const std::string& input);

}  // namespace korvi::cli
