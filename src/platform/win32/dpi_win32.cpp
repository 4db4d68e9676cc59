#include <windows.h>

#include "platform/dpi.h"

namespace korvi::platform {

void declare_dpi_awareness() {
  using SetAwareness_t = HRESULT(WINAPI*)(int);
  using SetAware_t = BOOL(WINAPI*)();
  // Per-monitor awareness (2) where the system has it; results are not checked on purpose.
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    if (auto f = reinterpret_cast<SetAwareness_t>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) {
      f(2);
      return;
    }
  }
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto f = reinterpret_cast<SetAware_t>(GetProcAddress(user32, "SetProcessDPIAware"))) f();
  }
}

}  // namespace korvi::platform
