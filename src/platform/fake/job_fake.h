#pragma once
#include "platform/job.h"

namespace korvi::platform {

class FakeKillOnCloseJob : public KillOnCloseJob {
 public:
  bool result = true;
  int calls = 0;
  bool create_kill_on_close_job() override {
    ++calls;
    return result;
  }
};

}  // namespace korvi::platform
