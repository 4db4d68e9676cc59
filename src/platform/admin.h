#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace korvi::platform {

class AdminRights {
 public:
  virtual ~AdminRights() = default;
  // The process may create network interfaces and change routes; false on any failure to tell.
  virtual bool is_admin() = 0;
};

AdminRights& default_admin_rights();

// The TUN core may create its interface although the process itself may not: on Linux the
// executable carries CAP_NET_ADMIN as a file capability (permitted and effective). Never on
// Windows, where only the process's rights count.
bool core_holds_tun_right(const std::filesystem::path& core);

// What a user of this system does when TUN mode lacks its right; absent where the usual text
// about administrator rights says it.
std::optional<std::string> tun_right_missing_text(const std::filesystem::path& core);

// Whether a first start (no data file yet) takes proxy mode when TUN cannot work here. Windows
// keeps TUN as the default and asks for administrator rights at the first connect instead.
bool first_start_avoids_unusable_tun();

// Run through sudo, the program goes on as the user who called it, keeping only CAP_NET_ADMIN
// (handed on to the TUN core), so its data folder, files and sign-in stay that user's. Call first
// thing in main, before any thread starts. True when it switched.
bool settle_invoking_user();

}  // namespace korvi::platform
