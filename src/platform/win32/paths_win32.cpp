// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace korvi::platform {

namespace fs = std::filesystem;

namespace {
fs::path env_path(const wchar_t* name) {
  // Without a buffer the call returns the size including the terminating null; the second call
  // returns the length without it, so the resize drops the spare character. An unset variable
  // gives 0.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value.empty() ? fs::path() : fs::path(value);
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw) out = raw;
  // The shell allocates the string and the caller frees it, also after a failed call; a null
  // pointer is accepted.
  CoTaskMemFree(raw);
  return out;
}
}  // namespace

fs::path executable_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      std::error_code ec;
      return fs::current_path(ec);
    }
    // A cut path returns exactly the buffer size, so only a smaller count is complete: 260 slots
    // hold at most 259 characters.
    if (n < buf.size()) return fs::path(std::wstring(buf.data(), n)).parent_path();
    buf.resize(buf.size() * 2);  // the path was cut
  }
}

fs::path home_dir() {
  if (auto p = env_path(L"USERPROFILE"); !p.empty()) return p;
  if (auto p = known_folder(FOLDERID_Profile); !p.empty()) return p;
  std::error_code ec;
  return fs::temp_directory_path(ec);
}

fs::path user_app_data_dir() {
  if (auto p = env_path(L"LOCALAPPDATA"); !p.empty()) return p;
  return home_dir();
}

}  // namespace korvi::platform
