#include "cores/config_file.h"

#include "app/atomic_file.h"

namespace korvi::cores {

using app::json, app::write_file_atomically;

std::string config_text(const json& tree) {
  return tree.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> write_config_file(const std::filesystem::path& path, const std::string& text) {
  return write_file_atomically(path, text);
}

std::optional<std::string> write_config_file(const std::filesystem::path& path, const json& tree) {
  return write_file_atomically(path, config_text(tree));
}

}  // namespace korvi::cores
