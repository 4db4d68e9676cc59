#pragma once
#include <memory>
#include <optional>
#include <string>

namespace korvi::platform {

// Opens a web page in the user's default browser without waiting for it.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Nothing on success, otherwise the description of the failure.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
};

std::unique_ptr<UrlOpener> make_default_url_opener();

}  // namespace korvi::platform
