#pragma once
#include <memory>

namespace korvi::platform {

// Requests to end the program from outside (Ctrl+C, SIGTERM, closing the console), turned into a
// flag the main loop polls, so the clean-up runs on the loop's own thread and not in a handler.
class TerminationSignals {
 public:
  virtual ~TerminationSignals() = default;
  // Starts catching the requests; false when the system refused.
  virtual bool install() = 0;
  virtual bool requested() const = 0;
  // The signal number (or console event) of the first request, 0 before any.
  virtual int which() const = 0;
};

std::unique_ptr<TerminationSignals> make_default_termination_signals();
}  // namespace korvi::platform
