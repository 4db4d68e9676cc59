#pragma once
#include "platform/job.h"

namespace korvi::platform {

class FakeKillOnCloseJob : public KillOnCloseJob {
 public:
  bool result = true;
  int calls = 0;
  std::string reason;  // set to play unreachable system calls
  bool create_kill_on_close_job() override {
    ++calls;
    return result;
  }
  std::string unavailable_reason() const override { return reason; }
};

}  // namespace korvi::platform
