#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/constants.h"
#include "platform/autostart.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

namespace korvi::platform {

namespace fs = std::filesystem;

namespace {

fs::path entry_path() {
  fs::path config;
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v == '/') {
    config = v;
  } else {
    config = home_dir() / ".config";
  }
  return config / "autostart" / (std::string(RUN_VALUE_NAME) + ".desktop");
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
  std::optional<std::string> set_entry(const fs::path& executable) override {
    const std::string exe = executable.string();
    if (exe.find_first_of("\n\r") != std::string::npos) return "путь к программе содержит перевод строки";
    const fs::path path = entry_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
    std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + APP_TITLE +
                       "\nExec=" + exec_value(exe) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path;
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
    fs::remove(entry_path(), ec);
    if (ec) return ec.message();
    return std::nullopt;
  }

  std::optional<std::string> command() override {
    std::ifstream in(entry_path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("Exec=")) return line.substr(5);
    }
    return std::nullopt;
  }
};

}  // namespace

Autostart& default_autostart() {
  static XdgAutostart autostart;
  return autostart;
}

}  // namespace korvi::platform
