#include <stdlib.h>

#include "platform/env_vars.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

std::optional<std::string> get_env_var(const std::string& name) {
  const std::wstring wname = win::to_wide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return win::from_wide(value);
}

// Through the C runtime, which passes the change on to the system: both views stay the same.
void set_env_var(const std::string& name, const std::string& value) {
  _wputenv_s(win::to_wide(name).c_str(), win::to_wide(value).c_str());
}

void unset_env_var(const std::string& name) {
  _wputenv_s(win::to_wide(name).c_str(), L"");
}

}  // namespace korvi::platform
