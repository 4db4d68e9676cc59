#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

// Replaces path with contents so that a reader sees the old file or the new one, never half of
// either: a temporary file in the same directory, flushed to disk, then renamed over path.
// Returns the failure text, or nothing on success.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents);

}  // namespace korvi
