/*
 * Reads one line from standard input, hiding what is typed when it is a terminal. The terminal
 * settings are saved in a global, since a signal handler has no other way to reach them, and are
 * put back either after the read or by the handler.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/terminal.h"

namespace korvi::platform {

namespace {

// A signal that ends the program while echo is off must not leave the user's terminal mute.
termios g_saved_attr{};
const int RESTORE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_reraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_attr);
  // With the default action back in place, the raised signal ends the process as that signal
  // normally would, once the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> read_secret_line(const std::string& prompt) {
  std::string line;
  if (!stdin_is_terminal()) {
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Piped text may have Windows line ends: "abc\r\n" yields "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::cerr << prompt << std::flush;
  termios old{};
  bool have_attr = tcgetattr(STDIN_FILENO, &old) == 0;
  struct sigaction previous[sizeof RESTORE_SIGNALS / sizeof RESTORE_SIGNALS[0]] = {};
  bool installed[sizeof RESTORE_SIGNALS / sizeof RESTORE_SIGNALS[0]] = {};
  if (have_attr) {
    // Must be set before the handlers are installed, as a signal may arrive at once.
    g_saved_attr = old;
    struct sigaction restore {};
    restore.sa_handler = restore_and_reraise;
    sigemptyset(&restore.sa_mask);
    // Only signals that would end the program as they stand; ignored or handled ones stay so.
    for (std::size_t i = 0; i < sizeof RESTORE_SIGNALS / sizeof RESTORE_SIGNALS[0]; ++i) {
      installed[i] = sigaction(RESTORE_SIGNALS[i], nullptr, &previous[i]) == 0 &&
                     !(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_DFL &&
                     sigaction(RESTORE_SIGNALS[i], &restore, nullptr) == 0;
    }
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The Enter key still moves the cursor to a new line although ECHO is off.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (have_attr) {
    // Echo returns before the handlers are removed, so a signal between the two steps still finds
    // the terminal restored.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    for (std::size_t i = 0; i < sizeof RESTORE_SIGNALS / sizeof RESTORE_SIGNALS[0]; ++i) {
      if (installed[i]) sigaction(RESTORE_SIGNALS[i], &previous[i], nullptr);
    }
  }
  if (!got) return std::nullopt;
  return line;
}

}  // namespace korvi::platform
