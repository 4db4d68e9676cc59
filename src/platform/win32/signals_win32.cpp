#include <windows.h>

#include <atomic>

#include "platform/signals.h"

namespace korvi::platform {
namespace {

std::atomic<int> g_event{0};

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int expected = 0;
      g_event.compare_exchange_strong(expected, static_cast<int>(type) + 1);
      // For a closing console Windows ends the process when the handler returns; give the
      // main loop time to restore the proxy first.
      if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(4000);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class ConsoleTerminationSignals final : public TerminationSignals {
 public:
  bool install() override { return SetConsoleCtrlHandler(on_console_event, TRUE) != 0; }
  bool requested() const override { return g_event.load() != 0; }
  int which() const override { return g_event.load(); }
};

}  // namespace

std::unique_ptr<TerminationSignals> make_default_termination_signals() {
  return std::make_unique<ConsoleTerminationSignals>();
}

}  // namespace korvi::platform
