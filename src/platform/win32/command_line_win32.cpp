// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/command_line.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

// Takes the arguments from the system's UTF-16 command line, since argv may have lost characters
// in the ANSI code page; argv serves only when splitting fails.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win::from_wide(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace korvi::platform
