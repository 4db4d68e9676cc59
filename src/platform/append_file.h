#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvi::platform {

// A file held open for appending, created readable and writable by its owner only. Other
// processes may append to the same file at the same time. Not thread-safe: the caller serialises.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool open(const std::filesystem::path& path);
  void close();
  bool is_open() const { return handle_ != kClosed; }
  // Writes all of bytes at the current end of the file.
  bool append(std::string_view bytes);
  // The open file's size now (other writers included); nothing when it was removed meanwhile.
  std::optional<std::uint64_t> size() const;
  // Whether path still names the open file, i.e. it was not removed or renamed away.
  bool still_at(const std::filesystem::path& path) const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace korvi::platform
