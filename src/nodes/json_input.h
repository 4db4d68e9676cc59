#pragma once
#include <stdexcept>
#include <string_view>

#include "app/json.h"

namespace korvi {

inline constexpr int OUTSIDE_JSON_MAX_DEPTH = 200;

// JSON from outside (a pasted configuration, the payload of a link) with a nesting limit: reading a
// member as text and copying values recurse, so a deep enough text would overflow the stack.
inline json parse_outside_json(std::string_view text) {
  json::parser_callback_t limit = [](int depth, json::parse_event_t, json&) {
    if (depth > OUTSIDE_JSON_MAX_DEPTH) throw std::runtime_error("слишком глубокая вложенность JSON");
    return true;
  };
  return json::parse(text, limit);
}

}  // namespace korvi
