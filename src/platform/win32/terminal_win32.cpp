/*
 * Reads one line from standard input, hiding the typing on a console. Redirected input is read
 * without a prompt or mode change.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/terminal.h"

namespace korvi::platform {

bool stdin_is_terminal() {
  return _isatty(_fileno(stdin)) != 0;
}

std::optional<std::string> read_secret_line(const std::string& prompt) {
  std::string line;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool console = stdin_is_terminal() && GetConsoleMode(in, &mode);
  if (console) {
    std::cerr << prompt << std::flush;
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  bool got = static_cast<bool>(std::getline(std::cin, line));
  // Restored even when the read failed, or the console would stay without echo. The user's Enter
  // was not shown, so the line break is written here.
  if (console) {
    SetConsoleMode(in, mode);
    std::cerr << '\n';
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace korvi::platform
