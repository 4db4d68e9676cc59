#include "platform/job.h"

namespace korvi::platform {

namespace {
// Children are spawned with PR_SET_PDEATHSIG = SIGKILL (see linux/process_linux.cpp), which the
// kernel delivers when the spawning thread ends, crash or kill included. Nothing to set up here.
class PdeathsigJob : public KillOnCloseJob {
 public:
  bool create_kill_on_close_job() override { return true; }
};
}  // namespace

std::unique_ptr<KillOnCloseJob> make_default_kill_on_close_job() {
  return std::make_unique<PdeathsigJob>();
}

}  // namespace korvi::platform
