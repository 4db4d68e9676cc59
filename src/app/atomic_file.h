#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_sync.h"

namespace korvi::app {

// Runs once the new file is whole on disk, before it takes the old one's place; a failure text
// stops the save there.
using BeforeReplace = std::function<std::optional<std::string>()>;

// Replaces path with the text pieces gives, so that a reader sees the old file or the new one,
// never half of either: a temporary file in the same directory, flushed to disk, then renamed over
// path. Small pieces are gathered into larger writes. before_replace may move path away (the new
// file then takes its name). Returns the failure text, or nothing on success; on failure, and when
// pieces or before_replace throws (the exception passes on), path is as it was and no temporary
// file stays.
std::optional<std::string> write_pieces_atomically(const std::filesystem::path& path,
                                                   const platform::TextPieces& pieces,
                                                   const BeforeReplace& before_replace = {});
// The same for a text that is already whole.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents);
// The same for a file rebuilt before every use, so a power cut costs nothing that must survive it:
// nothing is forced to disk, though the rename still keeps a reader off half a file.
std::optional<std::string> write_file_unsynced(const std::filesystem::path& path, std::string_view contents);

}  // namespace korvi::app
