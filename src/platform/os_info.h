#pragma once
#include <memory>
#include <string>

namespace korvi::platform {

// The operating system as usage events report it.
class OsInfo {
 public:
  virtual ~OsInfo() = default;
  // "Windows 11" on Windows, "Linux 6.1.0-18-amd64" (the kernel release) elsewhere.
  virtual std::string os_description() = 0;
};

std::unique_ptr<OsInfo> make_default_os_info();

}  // namespace korvi::platform
