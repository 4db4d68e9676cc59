#pragma once
#include <mutex>

#include "platform/autostart.h"

namespace korvi::platform {

class FakeAutostart : public Autostart {
 public:
  std::optional<std::string> set_entry(const std::filesystem::path& executable) override;
  std::optional<std::string> remove() override;
  std::optional<std::string> command() override;
  // Every later call fails with this text (empty: none fails).
  void fail_with(std::string error);

 private:
  std::mutex mutex_;
  std::optional<std::string> command_;
  std::string fail_;
};

}  // namespace korvi::platform
