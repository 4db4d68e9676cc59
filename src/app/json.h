#pragma once
#include <nlohmann/json.hpp>

namespace korvi::app {
// Member order is part of every file format the program writes.
using json = nlohmann::ordered_json;
}  // namespace korvi::app
