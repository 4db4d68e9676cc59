#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/json.h"

namespace korvi::cores {

// The file text of a core configuration: two-space indentation, UTF-8 written as is (broken
// sequences become U+FFFD rather than failing the write).
std::string config_text(const app::json& tree);

// Replaces path with the configuration so a starting core never reads half a file. Returns
// the failure text, or nothing on success.
std::optional<std::string> write_config_file(const std::filesystem::path& path, const std::string& text);
std::optional<std::string> write_config_file(const std::filesystem::path& path, const app::json& tree);

}  // namespace korvi::cores
