#pragma once
#include <string>
#include <string_view>

#include "nodes/server_node.h"

namespace korvi::cli {

// A node as one compact JSON line, the same bytes as dump_line of its JSON object, written
// straight from its fields.
std::string node_line(const nodes::ServerNode& node);
// The same appended to out.
void append_node_line(std::string& out, const nodes::ServerNode& node);
// A text as one JSON line, the same bytes as dump_line of it.
std::string text_line(std::string_view text);

}  // namespace korvi::cli
