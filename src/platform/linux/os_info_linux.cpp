/*
 * Describes the system as "Linux" followed by the kernel release from uname, or as plain "Linux"
 * when uname fails or the release is empty.
 */
#include <sys/utsname.h>

#include "platform/os_info.h"

namespace korvi::platform {

namespace {

class LinuxOsInfo final : public OsInfo {
 public:
  std::string os_description() override {
    struct utsname info {};
    if (uname(&info) != 0 || info.release[0] == '\0') return "Linux";
    return std::string("Linux ") + info.release;
  }
};

}  // namespace

std::unique_ptr<OsInfo> make_default_os_info() {
  return std::make_unique<LinuxOsInfo>();
}

}  // namespace korvi::platform
