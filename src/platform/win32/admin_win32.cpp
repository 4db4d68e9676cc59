// windows.h first: the shlobj.h declarations rely on its types.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/admin.h"

namespace korvi::platform {

namespace {

class ShellAdminRights : public AdminRights {
 public:
  bool is_admin() override { return IsUserAnAdmin() != FALSE; }
};

}  // namespace

AdminRights& default_admin_rights() {
  static ShellAdminRights rights;
  return rights;
}

bool core_holds_tun_right(const std::filesystem::path&) {
  return false;
}

std::optional<std::string> tun_right_missing_text(const std::filesystem::path&) {
  return std::nullopt;
}

bool first_start_avoids_unusable_tun() {
  return false;
}

bool settle_invoking_user() {
  return false;
}

}  // namespace korvi::platform
