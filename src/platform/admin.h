#pragma once

namespace korvi::platform {

class AdminRights {
 public:
  virtual ~AdminRights() = default;
  // The process may create network interfaces and change routes; false on any failure to tell.
  virtual bool is_admin() = 0;
};

AdminRights& default_admin_rights();

}  // namespace korvi::platform
