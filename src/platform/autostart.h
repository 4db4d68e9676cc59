#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvi::platform {

// The per-user entry that starts the program at logon.
class Autostart {
 public:
  virtual ~Autostart() = default;
  // Writes the entry so that the system runs the executable, its full path in double quotation
  // marks and nothing else on the command line; the failure text on error.
  virtual std::optional<std::string> set_entry(const std::filesystem::path& executable) = 0;
  // Removes the entry; an entry that is not there is no error.
  virtual std::optional<std::string> remove() = 0;
  // The command line of the entry as stored, or absent when there is none.
  virtual std::optional<std::string> command() = 0;
};

// How the program's entry is named.
struct AutostartEntry {
  std::string name;     // the Run value; on Linux the desktop file's name without ".desktop"
  std::string title;    // the name the desktop shows for the entry
  std::string run_key;  // Windows: the Run key under the current user
};

std::unique_ptr<Autostart> make_default_autostart(const AutostartEntry& entry);

}  // namespace korvi::platform
