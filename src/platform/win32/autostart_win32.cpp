/*
 * Keeps the program's autostart entry as a string value in the current user's registry. Each
 * operation opens the key for itself and keeps no handle afterwards. Setting and removing return
 * nothing on success and the error text otherwise, while reading the command gives nothing on any
 * failure.
 */
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/autostart.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

// The entry's value under HKEY_CURRENT_USER\<its Run key>.
class RunKeyAutostart : public Autostart {
 public:
  explicit RunKeyAutostart(const AutostartEntry& entry)
      : key_(win::to_wide(entry.run_key)), name_(win::to_wide(entry.name)) {}

  std::optional<std::string> set_entry(const std::filesystem::path& executable) override {
    HKEY key = nullptr;
    // Opens the key when it exists and creates it otherwise.
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return win::error_text(static_cast<DWORD>(rc));
    // The quotes keep a path with spaces, such as one under "Program Files", together as one
    // program name.
    const std::wstring command = L"\"" + executable.wstring() + L"\"";
    // The size is in bytes and includes the terminator: 10 characters are stored as 22 bytes.
    rc = RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return win::error_text(static_cast<DWORD>(rc));
    return std::nullopt;
  }

  std::optional<std::string> remove() override {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    // A missing key means there is no entry to remove, which counts as success; a missing value is
    // treated the same way below.
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) return win::error_text(static_cast<DWORD>(rc));
    rc = RegDeleteValueW(key, name_.c_str());
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return win::error_text(static_cast<DWORD>(rc));
    return std::nullopt;
  }

  std::optional<std::string> command() override {
    DWORD size = 0;
    // The first call only asks for the size in bytes, and the type filter refuses a value that is
    // not a string.
    if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // One element more than the size requires, so the text ends in a zero: 22 bytes give 12
    // elements.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(),
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return win::from_wide(buf.data());
  }

 private:
  std::wstring key_;
  std::wstring name_;
};

}  // namespace

std::unique_ptr<Autostart> make_default_autostart(const AutostartEntry& entry) {
  return std::make_unique<RunKeyAutostart>(entry);
}

}  // namespace korvi::platform
