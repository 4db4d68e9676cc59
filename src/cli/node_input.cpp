#include "cli/node_input.h"

#include <stdexcept>

#include "app/json_read.h"
#include "nodes/fast_json.h"
#include "nodes/json_error.h"

namespace korvi::cli {

using app::json, app::parse_json;
using nodes::ServerNode, nodes::fast_flat_node, nodes::json_error_text;

ServerNode read_node_argument(const std::string& input) {
  if (auto node = fast_flat_node(input)) return std::move(*node);
  json value;
  try {
    value = parse_json(input);
  } catch (const std::exception& e) {
    throw std::runtime_error("ожидается JSON-объект узла: " + json_error_text(e));
  }
  if (!value.is_object()) throw std::runtime_error("ожидается JSON-объект узла");
  return ServerNode(value);
}

}  // namespace korvi::cli
