#pragma once
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

// Whose process it is, measured against the user this program runs as.
enum class ProcessOwner { unknown, same_user, other_user };

struct ProcessInfo {
  int pid = 0;
  std::string image_name;  // the process's own name, as the system lists it
  std::string exe_path;    // absolute executable path; empty when it cannot be read
  // Linux: the real user id. Windows: the user of the process's token, unknown when the token
  // cannot be opened with the program's rights (an elevated process, another user's).
  ProcessOwner owner = ProcessOwner::unknown;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every live process the program's rights allow to see (exited ones waiting to be reaped are left
  // out); absent when the enumeration failed.
  virtual std::optional<std::vector<ProcessInfo>> list() = 0;
  // One process; absent when it has gone or cannot be opened.
  virtual std::optional<ProcessInfo> find(int pid) = 0;
  // Ends it at once; false when it has gone or cannot be killed.
  virtual bool kill(int pid) = 0;
  // The form in which two executable paths are compared (resolved absolute path on Linux,
  // case-folded with "\" separators on Windows).
  virtual std::string normalise_path(const std::string& path) = 0;
};

ProcessTable& default_process_table();

}  // namespace korvi::platform
