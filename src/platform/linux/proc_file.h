#pragma once
// Reading the text files of /proc in few system calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

namespace korvi::platform {

// The whole file, read in pieces of chunk bytes; nothing when it cannot be opened. The kernel
// walks its socket tables again at every read of /proc/net/tcp, so those take a large chunk.
inline std::optional<std::string> read_proc_file(const char* path, std::size_t chunk = 4096) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::size_t used = 0;
  while (true) {
    text.resize(used + chunk);
    ssize_t n = ::read(fd, text.data() + used, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(used);
  return text;
}

}  // namespace korvi::platform
