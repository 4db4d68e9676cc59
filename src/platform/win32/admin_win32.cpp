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

}  // namespace korvi::platform
