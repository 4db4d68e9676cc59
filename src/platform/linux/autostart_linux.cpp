/*
 * Starts the program with the desktop session through an XDG desktop entry in the user's
 * configuration directory. Each operation works out the path afresh from the entry's name, so
 * setting, removing and reading meet at the same file. A new entry is written in full under a
 * temporary name and then put in place, while command gives back the raw Exec text, escapes
 * included.
 */
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/autostart.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

namespace korvi::platform {

namespace fs = std::filesystem;

namespace {

fs::path entry_path(const std::string& name) {
  fs::path config;
  // The XDG rules have a relative path ignored, so an unset, empty or relative variable leads to
  // ~/.config.
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v == '/') {
    config = v;
  } else {
    config = home_dir() / ".config";
  }
  return config / "autostart" / (name + ".desktop");
}

// The Exec value of a desktop entry: one quoted argument, with the quoting escapes and then the
// escapes of the file's string values.
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The reader undoes the string escapes first and the quoting second, so they are applied here in
  // the opposite order: $ becomes \$ and then \\$, and one backslash ends up as four. A percent
  // sign is doubled because a single one starts a field code.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(AutostartEntry entry) : entry_(std::move(entry)) {}

  std::optional<std::string> set_entry(const fs::path& executable) override {
    const std::string exe = executable.string();
    // A line break would end the Exec line early and turn the rest of the path into lines of their
    // own.
    if (exe.find_first_of("\n\r") != std::string::npos) return "путь к программе содержит перевод строки";
    const fs::path path = entry_path(entry_.name);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
    std::string text = "[Desktop Entry]\nType=Application\nName=" + entry_.title +
                       "\nExec=" + exec_value(exe) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path;
    // The process id separates processes and the counter separates calls within one, so two
    // writers do not share a temporary file.
    tmp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // The desktop session reads the entry; it holds nothing secret.
    if (auto err = write_and_sync(tmp, text,
                                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read)) {
      fs::remove(tmp, ec);
      return err;
    }
    if (auto err = replace_file(tmp, path)) {
      fs::remove(tmp, ec);
      return err;
    }
    return std::nullopt;
  }

  std::optional<std::string> remove() override {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so an entry already gone counts as
    // success.
    fs::remove(entry_path(entry_.name), ec);
    if (ec) return ec.message();
    return std::nullopt;
  }

  std::optional<std::string> command() override {
    std::ifstream in(entry_path(entry_.name), std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("Exec=")) return line.substr(5);
    }
    return std::nullopt;
  }

 private:
  AutostartEntry entry_;
};

}  // namespace

std::unique_ptr<Autostart> make_default_autostart(const AutostartEntry& entry) {
  return std::make_unique<XdgAutostart>(entry);
}

}  // namespace korvi::platform
