#pragma once
#include <string>
#include <string_view>

namespace korvi::platform {

// The file name of an executable on this system: "xray" here, "xray.exe" on Windows.
std::string executable_name(std::string_view base);

}  // namespace korvi::platform
