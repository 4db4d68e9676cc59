/*
 * Writes whole files, moves files over existing ones and creates directories; each function
 * returns nothing on success and an error text on failure. Both write functions go through
 * write_pieces, where the caller's producer pushes text into a sink that writes it at once, and
 * they differ in whether the data is flushed to disk before the close. The permissions argument is
 * ignored here.
 */
#include <windows.h>

#include "platform/file_sync.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

// The per-user profile's rights already keep other users out; the mode bits have no equivalent.
std::optional<std::string> write_pieces(const std::filesystem::path& path, const TextPieces& pieces,
                                        bool sync) {
  // Share mode 0 keeps others from opening the file during the write. CREATE_ALWAYS empties an
  // existing file first, so a failure midway leaves a partial one.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error_text();
  std::optional<std::string> write_error;  // the first failure; the pieces after it are not written
  const TextSink sink = [h, &write_error](std::string_view piece) {
    std::size_t done = 0;
    while (!write_error && done < piece.size()) {
      std::size_t left = piece.size() - done;
      // WriteFile takes a 32-bit count, so a piece goes out in chunks of at most 1 MiB: 2.5 MiB
      // takes writes of 1, 1 and 0.5.
      DWORD chunk = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
      DWORD written = 0;
      // Zero bytes written counts as a failure, or the loop might never end.
      if (!WriteFile(h, piece.data() + done, chunk, &written, nullptr) || written == 0) {
        write_error = win::last_error_text();
        return;
      }
      done += written;
    }
  };
  // The producer may throw; the handle must be closed before the exception travels on.
  try {
    pieces(sink);
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  if (write_error) {
    CloseHandle(h);
    return write_error;
  }
  if (sync && !FlushFileBuffers(h)) {
    // The text is taken before CloseHandle, which may overwrite the last error code.
    std::string err = win::last_error_text();
    CloseHandle(h);
    return err;
  }
  if (!CloseHandle(h)) return win::last_error_text();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_and_sync_pieces(const std::filesystem::path& path, const TextPieces& pieces,
                                                 std::filesystem::perms) {
  return write_pieces(path, pieces, true);
}

std::optional<std::string> write_unsynced(const std::filesystem::path& path, std::string_view contents,
                                          std::filesystem::perms) {
  return write_pieces(
      path, [contents](const TextSink& sink) { sink(contents); }, false);
}

std::optional<std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return win::last_error_text();
  return std::nullopt;
}

std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through makes the call return only once the move has reached the disk; rename_over
  // doesn't wait for that.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return win::last_error_text();
  }
  return std::nullopt;
}

std::optional<std::string> create_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace korvi::platform
