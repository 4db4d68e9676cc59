#pragma once
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvi::test {

// Whether this system keeps POSIX access modes on files (Windows reports a made-up mode from the
// read-only flag), found by setting one on a scratch file in dir.
inline bool file_modes_apply(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path probe = dir / ".mode-probe";
  std::ofstream(probe) << "x";
  std::error_code ec;
  fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_write, ec);
  const bool kept = !ec && (fs::status(probe, ec).permissions() & fs::perms::all) ==
                               (fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(probe, ec);
  return kept;
}

}  // namespace korvi::test
