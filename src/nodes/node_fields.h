#pragma once
#include <utility>

#include "nodes/server_node.h"

namespace korvi {

// Appends a field the node does not have yet. The readers build nodes field by field in a fixed
// order, so the key search of an order-keeping object (linear in its size) is wasted there.
inline void append_field(ServerNode& node, const char* key, json value) {
  node.get_ref<json::object_t&>().emplace_back(key, std::move(value));
}

}  // namespace korvi
