#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::platform {

// Owner read and write only: the files that hold node credentials, tokens and proxy values.
inline constexpr std::filesystem::perms OWNER_ONLY_FILE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Takes the next piece of a file's text.
using TextSink = std::function<void(std::string_view)>;
// Hands a file's text to the sink it is given, piece by piece in order, so that no one needs the
// whole text at once.
using TextPieces = std::function<void(const TextSink&)>;

// Writes the pieces to a new file at path, created with mode (Windows: the folder's rights), and
// forces it to disk; the failure text on error. After a failed write the remaining pieces are
// dropped. An exception from pieces closes the file and passes on; the file is left to the caller.
std::optional<std::string> write_and_sync_pieces(const std::filesystem::path& path, const TextPieces& pieces,
                                                 std::filesystem::perms mode = OWNER_ONLY_FILE);
// The same for a text that is already whole.
inline std::optional<std::string> write_and_sync(const std::filesystem::path& path, std::string_view contents,
                                                 std::filesystem::perms mode = OWNER_ONLY_FILE) {
  return write_and_sync_pieces(
      path, [contents](const TextSink& sink) { sink(contents); }, mode);
}
// Renames from over to (replacing it) and syncs the directory; the failure text on error.
std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The same pair for a file that is rebuilt before every use, so a power cut costs nothing that
// must survive it: nothing is forced to disk. The rename still keeps a reader off half a file.
std::optional<std::string> write_unsynced(const std::filesystem::path& path, std::string_view contents,
                                          std::filesystem::perms mode = OWNER_ONLY_FILE);
std::optional<std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Creates dir and its missing parents; dir itself, when it is new, is for the owner only (Windows:
// it inherits the profile's rights). An existing directory is left as it is.
std::optional<std::string> create_private_directory(const std::filesystem::path& dir);

}  // namespace korvi::platform
