/*
 * Writes files and moves them into place, returning an error text on failure and nullopt on
 * success. Both write functions share one routine and differ in whether the data is fsynced before
 * closing. For a durable replacement, a caller writes and syncs a temporary file first, then calls
 * replace_file, which renames it and syncs the directory. rename_over alone is atomic for readers
 * but does not force the new name to disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_sync.h"

namespace korvi::platform {

namespace {

std::optional<std::string> write_pieces(const std::filesystem::path& path, const TextPieces& pieces,
                                        std::filesystem::perms mode, bool sync) {
  const auto bits = static_cast<mode_t>(mode & std::filesystem::perms::all);
  // Never through a link someone left at the temporary name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, bits);
  if (fd < 0) return std::string(std::strerror(errno));
  // A file that already stood there keeps its old mode through O_CREAT: set it before any byte.
  if (::fchmod(fd, bits) != 0) {
    // The text is taken before close, which may overwrite errno.
    std::string err = std::strerror(errno);
    ::close(fd);
    return err;
  }
  int write_error = 0;  // the first failure; the pieces after it are not written
  // write may accept only part of a piece: if it takes 4 of 10 bytes, the next round sends the
  // remaining 6 from offset 4. EINTR leaves write_error at zero and so retries; another error ends
  // the loop and turns later calls into no-ops.
  const TextSink sink = [fd, &write_error](std::string_view piece) {
    std::size_t done = 0;
    while (write_error == 0 && done < piece.size()) {
      ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0) {
        if (errno != EINTR) write_error = errno;
        continue;
      }
      done += static_cast<std::size_t>(n);
    }
  };
  try {
    pieces(sink);
  } catch (...) {
    ::close(fd);
    // The descriptor is released, but the partly written file stays at path for the caller to deal
    // with.
    throw;
  }
  if (write_error != 0) {
    ::close(fd);
    return std::string(std::strerror(write_error));
  }
  if (sync && ::fsync(fd) != 0) {
    std::string err = std::strerror(errno);
    ::close(fd);
    return err;
  }
  // Some filesystems report a delayed write error only at close, so its result counts as well.
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_and_sync_pieces(const std::filesystem::path& path, const TextPieces& pieces,
                                                 std::filesystem::perms mode) {
  return write_pieces(path, pieces, mode, true);
}

std::optional<std::string> write_unsynced(const std::filesystem::path& path, std::string_view contents,
                                          std::filesystem::perms mode) {
  return write_pieces(
      path, [contents](const TextSink& sink) { sink(contents); }, mode, false);
}

std::optional<std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto err = rename_over(from, to)) return err;
  int dfd =
      ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the directory makes the rename itself durable. It is best effort: the new file is
  // already in place, so a failure here is not returned as an error.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<std::string> create_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
  // Missing parents get default permissions; only the last directory is made with 0700. An
  // existing directory returns above with its mode untouched.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return ec.message();
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // EEXIST is success if another process created the directory in the meantime, but not if a
    // plain file holds the name.
    if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) return std::string(std::strerror(err));
  }
  return std::nullopt;
}

}  // namespace korvi::platform
