#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::platform {

// A process started to outlive the program, holding the read end of a pipe from it on its
// standard input. Dropping the object closes the pipe without a message.
class DetachedChild {
 public:
  virtual ~DetachedChild() = default;
  virtual int pid() const = 0;
  // Writes text to the pipe and closes it; false when the child was already gone. Once only.
  virtual bool send_and_close(std::string_view text) = 0;
};

struct DetachedSpawnResult {
  std::unique_ptr<DetachedChild> child;  // absent on failure
  std::string error;                     // the system's description of the failure
};

// Starts processes that are not ended with the program (no parent-death signal, outside any
// kill-on-close job, in a session of their own), with no window, output to the null device, no
// handle inherited but the pipe, and a working directory that holds nothing of the program's busy
// (give absolute paths).
class DetachedLauncher {
 public:
  virtual ~DetachedLauncher() = default;
  virtual DetachedSpawnResult spawn(const std::filesystem::path& executable,
                                    const std::vector<std::string>& args) = 0;
};

DetachedLauncher& default_detached_launcher();

}  // namespace korvi::platform
