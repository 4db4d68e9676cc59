#pragma once
#include <cstddef>
#include <utility>

#include "app/text.h"
#include "nodes/server_node.h"

namespace korvi::nodes {

// An empty node with room for about the given number of fields.
inline ServerNode new_node(std::size_t fields) {
  ServerNode node;
  node.reserve(fields * 24);
  return node;
}

// Appends a field the node does not have yet. The readers build nodes field by field in a fixed
// order, so looking for the key first is wasted there.
inline void append_field(ServerNode& node, const char* key, const app::json& value) {
  node.append(key, value);
}

// A switch that turns a certificate check off. A text counts as on only when it says so, so a
// hand-edited "false" keeps the check; other values by their truth value.
inline bool insecure_switch_on(const app::json& value) {
  if (!value.is_string()) return truthy(value);
  std::string t = app::to_lower_unicode(app::trim_ws(value.get_ref<const std::string&>()));
  return t == "true" || t == "1" || t == "yes" || t == "on";
}

}  // namespace korvi::nodes
