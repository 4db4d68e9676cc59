#include <shlobj.h>
#include <windows.h>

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
