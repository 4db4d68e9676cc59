#pragma once
#include <nlohmann/json.hpp>

namespace korvi::platform {
// Member order is kept: the files holding these values are compared and written back.
using json = nlohmann::ordered_json;
}  // namespace korvi::platform
