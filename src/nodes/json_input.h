#pragma once
#include <string_view>

#include "app/json_read.h"

namespace korvi {

// JSON from outside (a pasted configuration, the payload of a link): the shared reader and limit.
inline json parse_outside_json(std::string_view text) {
  return parse_json(text);
}

}  // namespace korvi
