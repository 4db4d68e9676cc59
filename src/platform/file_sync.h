#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::platform {

// Writes contents to a new file at path and forces it to disk; the failure text on error.
std::optional<std::string> write_and_sync(const std::filesystem::path& path, std::string_view contents);
// Renames from over to (replacing it) and syncs the directory; the failure text on error.
std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace korvi::platform
