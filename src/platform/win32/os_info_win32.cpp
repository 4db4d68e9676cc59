/*
 * Turns the version numbers reported by ntdll into a display name, served through the OsInfo
 * interface. If the lookup or the call fails, the answer is a bare "Windows".
 */
#include <windows.h>

#include <string>

#include "platform/os_info.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

namespace {

using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

class WindowsOsInfo final : public OsInfo {
 public:
  std::string os_description() override {
    // GetVersionEx lies to programs without a manifest; RtlGetVersion does not.
    RTL_OSVERSIONINFOW info{};
    // The caller must fill in the size before the call, since it tells the system which layout of
    // the structure it was given.
    info.dwOSVersionInfoSize = sizeof(info);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = win::proc_address<RtlGetVersionFn>(ntdll, "RtlGetVersion");
    if (!fn || fn(&info) != 0) return "Windows";
    DWORD major = info.dwMajorVersion;
    // Windows 11 still reports 10.0; its builds start at 22000.
    if (major == 10 && info.dwBuildNumber >= 22000) return "Windows 11";
    if (major == 6) {
      switch (info.dwMinorVersion) {
        case 1:
          return "Windows 7";
        case 2:
          return "Windows 8";
        case 3:
          return "Windows 8.1";
        default:
          return "Windows Vista";
      }
    }
    // Covers 10 below build 22000 and majors other than 6: 10.0 build 19045 gives "Windows 10".
    return "Windows " + std::to_string(major);
  }
};

}  // namespace

std::unique_ptr<OsInfo> make_default_os_info() {
  return std::make_unique<WindowsOsInfo>();
}

}  // namespace korvi::platform
