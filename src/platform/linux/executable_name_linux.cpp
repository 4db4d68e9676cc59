#include <cstdlib>

#include "platform/executable_name.h"

namespace korvi::platform {

std::string executable_name(std::string_view base) {
  return std::string(base);
}

std::vector<std::filesystem::path> program_search_dirs() {
  std::vector<std::filesystem::path> dirs;
  const char* path = std::getenv("PATH");
  if (!path) return dirs;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    std::string_view item = rest.substr(0, colon);
    // An empty or relative entry names the working directory, which is no place to take a core from.
    if (!item.empty() && item.front() == '/') dirs.emplace_back(std::string(item));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

}  // namespace korvi::platform
