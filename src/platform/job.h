#pragma once
#include <memory>
#include <string>

namespace korvi::platform {

// Ties every child process to the program so that none outlives it, also after a crash or a kill.
class KillOnCloseJob {
 public:
  virtual ~KillOnCloseJob() = default;
  // True when the guarantee holds from now on. False changes nothing else: the program runs
  // without it.
  virtual bool create_kill_on_close_job() = 0;
  // Why the system calls could not be reached at all, after a false result; empty otherwise.
  virtual std::string unavailable_reason() const { return {}; }
};

// Windows: a job object with kill-on-close holding this process (its handle is never closed).
// Linux: there is no job; the process backend gives every child PR_SET_PDEATHSIG = SIGKILL, so the
// call only confirms that the children are set up that way.
std::unique_ptr<KillOnCloseJob> make_default_kill_on_close_job();

}  // namespace korvi::platform
