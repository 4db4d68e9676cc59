#include <windows.h>

#include "platform/dpi.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

void declare_dpi_awareness() {
  using SetAwareness_t = HRESULT(WINAPI*)(int);
  using SetAware_t = BOOL(WINAPI*)();
  // Per-monitor awareness (2) where the system has it; results are not checked on purpose.
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    if (auto f = win::proc_address<SetAwareness_t>(shcore, "SetProcessDpiAwareness")) {
      f(2);
      return;
    }
  }
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto f = win::proc_address<SetAware_t>(user32, "SetProcessDPIAware")) f();
  }
}

}  // namespace korvi::platform
