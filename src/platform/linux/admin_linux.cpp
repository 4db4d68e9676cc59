/*
 * Tells whether the process may administer the network: effective root passes at once, otherwise
 * bit 12 of the CapEff mask in /proc/self/status decides. A missing line or an unreadable number
 * counts as no.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/admin.h"

namespace korvi::platform {

namespace {

constexpr int kCapNetAdmin = 12;

class LinuxAdminRights : public AdminRights {
 public:
  bool is_admin() override {
    if (::geteuid() == 0) return true;
    try {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
        // The hex mask 1000 has just bit 12 set and gives true.
        return (caps >> kCapNetAdmin) & 1ULL;
      }
    } catch (...) {
    }
    return false;
  }
};

}  // namespace

AdminRights& default_admin_rights() {
  static LinuxAdminRights rights;
  return rights;
}

}  // namespace korvi::platform
