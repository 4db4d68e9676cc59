#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace korvi::platform {

// One instance per logon session. The lock, once taken, is held until the process ends.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // False when another instance already holds the lock. A failure to reach the system's lock
  // gives true: the program runs anyway.
  virtual bool single_instance_guard() = 0;
};

// Windows: the named mutex `name`. Linux: flock on "<lock_dir>/<name>.lock", where lock_dir is
// by default $XDG_RUNTIME_DIR (per logon session), else a per-user folder in /tmp.
std::unique_ptr<SingleInstance> make_default_single_instance(const std::string& name,
                                                             const std::filesystem::path& lock_dir = {});

}  // namespace korvi::platform
