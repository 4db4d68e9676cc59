#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "app/json.h"
#include "nodes/server_node.h"

namespace korvi::nodes {

// A faster reader for the hot paths, giving exactly what parse_json would. It answers only where
// that is sure; nothing means "use parse_json", which then gives its own value, errors and limits.
// Builds without such a reader answer nothing.

// A node given as a JSON object whose values are all texts, numbers, true, false or null, built
// without a tree.
std::optional<ServerNode> fast_flat_node(std::string_view text);

// The same node's fields handed to sink in order (key number as node_key_id gives it, key, value)
// instead of built: false where fast_flat_node gives nothing, when the sink may have had some of
// them. Texts are views into this thread's reader and last until its next read.
using FlatFieldSink = void (*)(void* context, std::uint8_t key_number, std::string_view key,
                               const FieldValue& value);
bool fast_flat_fields(std::string_view text, FlatFieldSink sink, void* context);

// The data file: its record with `servers` left as an empty list where the file had a list,
// and that list's object entries as nodes.
struct FastDataFile {
  app::json record;
  std::vector<ServerNode> servers;
  bool servers_list = false;  // the record had a list under `servers`
  bool dropped = false;       // that list held entries that are not objects
};
std::optional<FastDataFile> fast_data_file(std::string_view text);

// Any JSON text of at most kFastDocumentMost bytes as the value parse_json builds. Larger texts
// are left to parse_json: this reader's buffers take many times the text.
inline constexpr std::size_t kFastDocumentMost = 4u << 20;
std::optional<app::json> fast_document(std::string_view text);

// Whether bytes are valid UTF-8, as app::utf8_valid says, with SIMD where the build has it.
bool fast_utf8_valid(std::string_view bytes);

// Whether this build has the faster reader (the tests compare it with parse_json).
bool fast_json_available();

}  // namespace korvi::nodes
