/*
 * Holds one descriptor for appending, with kClosed in handle_ meaning that there is none. Opening
 * drops an earlier descriptor first, and the destructor closes the last one. The size and still_at
 * queries ask the kernel about the open file, so a caller can notice that it was deleted or
 * replaced.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"

namespace korvi::platform {

AppendFile::~AppendFile() {
  close();
}

bool AppendFile::open(const std::filesystem::path& path) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void AppendFile::close() {
  if (handle_ == kClosed) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

bool AppendFile::append(std::string_view bytes) {
  if (handle_ == kClosed) return false;
  // write may take only a part, so the loop goes on with the rest; after a failure some bytes may
  // already be in the file.
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::uint64_t> AppendFile::size() const {
  struct stat st {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0 || st.st_nlink == 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool AppendFile::still_at(const std::filesystem::path& path) const {
  struct stat open_st {};
  struct stat path_st {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &open_st) != 0) return false;
  if (::stat(path.c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

}  // namespace korvi::platform
