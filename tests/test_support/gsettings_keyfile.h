#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvi::test {

// The keyfile the GSettings keyfile backend writes under a private XDG_CONFIG_HOME.
inline std::filesystem::path gsettings_keyfile(const std::filesystem::path& xdg_config_home) {
  return xdg_config_home / "glib-2.0" / "settings" / "keyfile";
}

// Every "[group] key=value" line the keyfile holds, sorted. A reset key leaves its group header
// and blank lines behind and a re-set key moves to the end of its group, so the file's bytes
// change while what it stores does not; this is what it stores. A missing file stores nothing.
inline std::vector<std::string> keyfile_entries(const std::filesystem::path& keyfile) {
  std::vector<std::string> out;
  std::ifstream in(keyfile, std::ios::binary);
  std::string line;
  std::string group;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line;
      continue;
    }
    out.push_back(group + " " + line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace korvi::test
