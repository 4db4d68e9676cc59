#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/json.h"

namespace korvi::bench {

// A servers.json of that many nodes of one realistic shape, as the program writes it.
inline std::string servers_text(int nodes) {
  app::json list = app::json::array();
  for (int i = 0; i < nodes; ++i) {
    list.push_back({{"name", "Узел " + std::to_string(i)},
                    {"ip", "10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)},
                    {"port", 443},
                    {"id", "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"},
                    {"proto", "vless"},
                    {"type", "tcp"},
                    {"security", "reality"},
                    {"pbk", "Zl9kS2V5X0tleV9LZXlfS2V5X0tleV9LZXlfS2V5"}});
  }
  return app::json{{"servers", list}, {"device_id", "0123456789abcdef0123"}, {"auth_token", ""}}.dump(4);
}

// A fresh folder for one benchmark's files.
inline std::filesystem::path scratch_dir() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "korvi-bench-store-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

}  // namespace korvi::bench
