#pragma once
#include <filesystem>

namespace korvi::platform {

// Directory holding the running executable.
std::filesystem::path executable_dir();
// Per-user application data root (the folder "VPN_KORVI" is made inside it).
std::filesystem::path user_app_data_dir();
std::filesystem::path home_dir();

}  // namespace korvi::platform
