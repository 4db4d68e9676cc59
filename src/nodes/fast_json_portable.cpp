// Builds without the SIMD reader: every caller takes parse_json.
#include "app/text.h"
#include "nodes/fast_json.h"

namespace korvi::nodes {

using app::json;

std::optional<ServerNode> fast_flat_node(std::string_view) {
  return std::nullopt;
}

bool fast_flat_fields(std::string_view, FlatFieldSink, void*) {
  // The sink is never called here, so a caller has no partly delivered fields to discard before it
  // falls back.
  return false;
}

std::optional<FastDataFile> fast_data_file(std::string_view) {
  return std::nullopt;
}

std::optional<json> fast_document(std::string_view) {
  return std::nullopt;
}

bool fast_utf8_valid(std::string_view bytes) {
  // Unlike the readers above, this must give a real answer: its false means invalid bytes, not
  // "use parse_json".
  return app::utf8_valid(bytes);
}

bool fast_json_available() {
  return false;
}

}  // namespace korvi::nodes
