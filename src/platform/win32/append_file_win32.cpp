/*
 * Appends bytes to a file through a Win32 handle, stored as an integer in which kClosed means that
 * no file is open. Writing, measuring and comparing all need a successful open first and report
 * failure without one. A caller can use still_at to learn whether a path still leads to the open
 * file.
 */
#include <windows.h>

#include "platform/append_file.h"

namespace korvi::platform {

namespace {
HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(h, &info) != 0;
}
}  // namespace

AppendFile::~AppendFile() {
  close();
}

// The per-user profile folder already keeps other users out; sharing delete lets a rotation by
// another instance rename the file while it is open here.
bool AppendFile::open(const std::filesystem::path& path) {
  // The former file is let go first, so a failed open leaves the object closed.
  close();
  // With append access alone, the system puts each write at the current end of the file, even when
  // another process writes to it too.
  HANDLE h =
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void AppendFile::close() {
  if (handle_ == kClosed) return;
  CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

bool AppendFile::append(std::string_view bytes) {
  if (handle_ == kClosed) return false;
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 MiB: 2.5 MiB takes
    // three writes. After a failure the earlier pieces stay in the file.
    DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::optional<std::uint64_t> AppendFile::size() const {
  FILE_STANDARD_INFO info;
  if (handle_ == kClosed ||
      !GetFileInformationByHandleEx(as_handle(handle_), FileStandardInfo, &info, sizeof info) ||
      info.DeletePending) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

bool AppendFile::still_at(const std::filesystem::path& path) const {
  BY_HANDLE_FILE_INFORMATION open_info;
  if (handle_ == kClosed || !identity(as_handle(handle_), open_info)) return false;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION path_info;
  // Volume serial and file index identify a file whatever its name, so a new file created at the
  // path after a rename does not match.
  bool same = identity(h, path_info) && path_info.dwVolumeSerialNumber == open_info.dwVolumeSerialNumber &&
              path_info.nFileIndexHigh == open_info.nFileIndexHigh &&
              path_info.nFileIndexLow == open_info.nFileIndexLow;
  CloseHandle(h);
  return same;
}

}  // namespace korvi::platform
