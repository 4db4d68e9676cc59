#include "cli/node_output.h"

#include <limits>

#include "cli/cli.h"
#include "cores/json_text.h"

namespace korvi::cli {

using cores::JsonLayout, cores::JsonText;
using nodes::FieldValue, nodes::ServerNode, nodes::node_key_name;

namespace {

// A key the writer may copy as it stands: printable ASCII that needs no escape.
bool plain_key(std::string_view key) {
  for (const char c : key) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string node_line(const ServerNode& node) {
  std::string out;
  append_node_line(out, node);
  return out;
}

void append_node_line(std::string& out, const ServerNode& node) {
  const std::size_t start = out.size();
  JsonText writer(out, JsonLayout::compact);
  writer.begin_object();
  bool plain = true;
  node.for_each_field_id([&](std::uint8_t id, std::string_view key, const FieldValue& value) {
    if (!plain) return;
    if (id != ServerNode::kNamedKey) {
      key = node_key_name(id);  // the known names need no escape
    } else if (!plain_key(key)) {
      plain = false;
      return;
    }
    // Texts and whole numbers as members, written in one step with their keys.
    switch (value.kind()) {
      case FieldValue::Kind::text:
        writer.member(key, value.text());
        break;
      case FieldValue::Kind::integer:
        writer.member(key, static_cast<long long>(value.integer()));
        break;
      case FieldValue::Kind::unsigned_integer:
        if (value.unsigned_integer() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
          writer.key(key);
          writer.tree(value.to_json());
        } else {
          writer.member(key, static_cast<long long>(value.unsigned_integer()));
        }
        break;
      case FieldValue::Kind::boolean:
        writer.member(key, value.boolean());
        break;
      default:
        // Fractions, null, lists and objects: the library's own writer.
        writer.key(key);
        writer.tree(value.to_json());
    }
  });
  if (!plain) {
    // What the writer passed on so far goes; the library writes the whole node.
    out.resize(start);
    out += dump_line(node.to_json());
    return;
  }
  writer.end_object();
}

std::string text_line(std::string_view text) {
  std::string out;
  JsonText writer(out, JsonLayout::compact);
  writer.value(text);
  return out;
}

}  // namespace korvi::cli
