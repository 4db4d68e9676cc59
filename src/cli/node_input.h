#pragma once
#include <string>

#include "app/json.h"

namespace korvi::cli {

// One node given as JSON text; throws with a Russian message when it is not a JSON object.
json read_node_argument(const std::string& input);

}  // namespace korvi::cli
