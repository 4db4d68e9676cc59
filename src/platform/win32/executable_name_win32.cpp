/*
 * Appends .exe to program names and supplies an empty list of search directories.
 */
#include "platform/executable_name.h"

namespace korvi::platform {

std::string executable_name(std::string_view base) {
  std::string name(base);
  name += ".exe";
  return name;
}

std::vector<std::filesystem::path> program_search_dirs() {
  return {};
}

}  // namespace korvi::platform
