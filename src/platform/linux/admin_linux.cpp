#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/admin.h"
#include "platform/path_text.h"

namespace korvi::platform {

namespace {

constexpr int kCapNetAdmin = CAP_NET_ADMIN;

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

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Quoted for a shell only when it needs it, so the usual path reads plainly.
std::string shell_word(const std::string& s) {
  if (!s.empty() &&
      s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
          std::string::npos)
    return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool parse_id(const char* text, unsigned long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(text, &end, 10);
  return errno == 0 && end && *end == '\0';
}

void set_if_missing(const char* name, const std::string& value) {
  const char* now = std::getenv(name);
  if (!now || !*now) ::setenv(name, value.c_str(), 1);
}

}  // namespace

AdminRights& default_admin_rights() {
  static LinuxAdminRights rights;
  return rights;
}

bool core_holds_tun_right(const std::filesystem::path& core) {
  const std::string p = core.string();
  unsigned char buf[XATTR_CAPS_SZ_3 + 8] = {0};
  ssize_t n = ::getxattr(p.c_str(), "security.capability", buf, sizeof buf);
  if (n < static_cast<ssize_t>(XATTR_CAPS_SZ_1)) return false;
  const std::uint32_t magic = le32(buf);
  if (!(magic & VFS_CAP_FLAGS_EFFECTIVE)) return false;  // a core that does not raise it itself
  switch (magic & VFS_CAP_REVISION_MASK) {
    case VFS_CAP_REVISION_1:
    case VFS_CAP_REVISION_2:
      break;
    case VFS_CAP_REVISION_3:
      // Granted for another user namespace's root only.
      if (n < static_cast<ssize_t>(XATTR_CAPS_SZ_3) || le32(buf + XATTR_CAPS_SZ_2) != 0) return false;
      break;
    default:
      return false;
  }
  if (!((le32(buf + 4) >> kCapNetAdmin) & 1U)) return false;
  // The kernel ignores file capabilities on a file system mounted nosuid.
  struct statvfs fs {};
  if (::statvfs(p.c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID)) return false;
  return true;
}

std::optional<std::string> tun_right_missing_text(const std::filesystem::path& core) {
  return "Нет права CAP_NET_ADMIN для TUN: выполните sudo setcap cap_net_admin+ep " +
         shell_word(path_text(core)) + " или включите режим «Прокси» в разделе Защита";
}

bool first_start_avoids_unusable_tun() {
  return true;
}

bool settle_invoking_user() {
  if (::geteuid() != 0) return false;
  unsigned long uid = 0;
  unsigned long gid = 0;
  if (!parse_id(std::getenv("SUDO_UID"), uid) || uid == 0) return false;
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  if (!pw) return false;
  if (!parse_id(std::getenv("SUDO_GID"), gid)) gid = pw->pw_gid;
  const std::string name = pw->pw_name ? pw->pw_name : "";
  const std::string home = pw->pw_dir ? pw->pw_dir : "";

  // Keep the permitted set across the change of user, then narrow it to the one right.
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
  if (::initgroups(name.c_str(), static_cast<gid_t>(gid)) != 0 && ::setgroups(0, nullptr) != 0) return false;
  if (::setresgid(static_cast<gid_t>(gid), static_cast<gid_t>(gid), static_cast<gid_t>(gid)) != 0)
    return false;
  if (::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) != 0) {
    (void)::setresgid(0, 0, 0);  // still root: not half the one user and half the other
    (void)::setgroups(0, nullptr);
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  data[0].permitted = data[0].effective = data[0].inheritable = 1U << kCapNetAdmin;
  (void)::syscall(SYS_capset, &header, data);  // without it TUN just lacks its right
  ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
  // An ordinary process of that user again (its own /proc entries readable by it).
  ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);

  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  ::setenv("USER", name.c_str(), 1);
  ::setenv("LOGNAME", name.c_str(), 1);
  // The user's session bus and runtime folder, so the desktop and the keyring answer as usual.
  const std::string runtime = "/run/user/" + std::to_string(uid);
  std::error_code ec;
  if (std::filesystem::is_directory(runtime, ec)) {
    set_if_missing("XDG_RUNTIME_DIR", runtime);
    if (std::filesystem::exists(runtime + "/bus", ec))
      set_if_missing("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
  }
  return true;
}

}  // namespace korvi::platform
