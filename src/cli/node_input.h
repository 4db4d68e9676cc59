#pragma once
#include <string>

#include "cores/node_fields.h"
#include "nodes/server_node.h"

namespace korvi::cli {

// One node given as JSON text; throws with a Russian message when it is not a JSON object.
nodes::ServerNode read_node_argument(const std::string& input);

// f(const cores::NodeFields&) for that node, read straight into the builders' fields where the
// fast reader can; the same errors as read_node_argument.
template <class F>
auto with_node_fields(const std::string& input, F&& f) {
  {
    cores::NodeFields fields;
    if (fields.read_flat_json(input)) return f(static_cast<const cores::NodeFields&>(fields));
  }
  const nodes::ServerNode node = read_node_argument(input);
  const cores::NodeFields fields(node);
  return f(fields);
}

}  // namespace korvi::cli
