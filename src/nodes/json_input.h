#pragma once
#include <string_view>

#include "app/json_read.h"
#include "nodes/fast_json.h"

namespace korvi::nodes {

// JSON from outside (a pasted configuration, the payload of a link): the shared reader and limit.
inline app::json parse_outside_json(std::string_view text) {
  if (auto value = fast_document(text)) return std::move(*value);
  return app::parse_json(text);
}

}  // namespace korvi::nodes
