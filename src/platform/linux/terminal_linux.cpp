#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/terminal.h"

namespace korvi::platform {

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> read_secret_line(const std::string& prompt) {
  std::string line;
  if (!stdin_is_terminal()) {
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::cerr << prompt << std::flush;
  termios old{};
  bool have_attr = tcgetattr(STDIN_FILENO, &old) == 0;
  if (have_attr) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (have_attr) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!got) return std::nullopt;
  return line;
}

}  // namespace korvi::platform
