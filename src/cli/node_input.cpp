#include "cli/node_input.h"

#include <stdexcept>

namespace korvi::cli {

json read_node_argument(const std::string& input) {
  json value;
  try {
    value = json::parse(input);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ожидается JSON-объект узла: ") + e.what());
  }
  if (!value.is_object()) throw std::runtime_error("ожидается JSON-объект узла");
  return value;
}

}  // namespace korvi::cli
