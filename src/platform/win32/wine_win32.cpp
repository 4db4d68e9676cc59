#include <windows.h>

#include "platform/win32/win_text.h"
#include "platform/wine.h"

namespace korvi::platform {

bool running_under_wine() {
  // Wine's ntdll exports its version; Windows' does not.
  using Fn = const char* (*)();
  return win::proc_address<Fn>(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace korvi::platform
