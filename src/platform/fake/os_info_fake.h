/*
 * Returns the description given at construction, by default a fixed text, so results do not depend
 * on the machine.
 */
#pragma once
#include <string>

#include "platform/os_info.h"

namespace korvi::platform {

class FakeOsInfo final : public OsInfo {
 public:
  explicit FakeOsInfo(std::string description = "Linux 0.0-test") : description_(std::move(description)) {}
  std::string os_description() override { return description_; }

 private:
  std::string description_;
};

}  // namespace korvi::platform
