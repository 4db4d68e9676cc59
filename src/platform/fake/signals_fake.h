#pragma once
#include <atomic>

#include "platform/signals.h"

namespace korvi::platform {

// A termination request made by hand (tests).
class ManualTerminationSignals final : public TerminationSignals {
 public:
  bool install() override { return true; }
  bool requested() const override { return which_.load() != 0; }
  int which() const override { return which_.load(); }
  void request(int which);

 private:
  std::atomic<int> which_{0};
};

}  // namespace korvi::platform
