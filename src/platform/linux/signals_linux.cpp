#include <signal.h>

#include <atomic>
#include <csignal>

#include "platform/signals.h"

namespace korvi::platform {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_termination(int sig) {
  if (g_signal == 0) g_signal = sig;
}

class PosixTerminationSignals final : public TerminationSignals {
 public:
  bool install() override {
    struct sigaction sa {};
    sa.sa_handler = on_termination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns early
    bool ok = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    // A closed pipe on stdout must not kill the client before it restores the proxy.
    std::signal(SIGPIPE, SIG_IGN);
    return ok;
  }
  bool requested() const override { return g_signal != 0; }
  int which() const override { return static_cast<int>(g_signal); }
};

}  // namespace

std::unique_ptr<TerminationSignals> make_default_termination_signals() {
  return std::make_unique<PosixTerminationSignals>();
}

}  // namespace korvi::platform
