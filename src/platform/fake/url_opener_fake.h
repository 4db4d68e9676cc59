#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace korvi::platform {

// Records every URL; fails with `failure` when it is set.
class FakeUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return failure;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace korvi::platform
