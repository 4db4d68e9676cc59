#pragma once
#include <string>

#include "app/environment.h"
#include "test_support/temp_dir.h"

namespace korvi::ui::test {

inline constexpr const char* kId = "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b";

// A VLESS REALITY link to host with the display name in its fragment.
inline std::string vless(const std::string& host, const std::string& name) {
  return std::string("vless://") + kId + "@" + host + ":443?type=tcp&security=reality&pbk=k&sni=s.com#" +
         name;
}

// The readers log broken input; their log goes to a folder of the test's own.
class QuietLog {
 public:
  QuietLog() { app::set_data_dir(dir_.path()); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  korvi::test::TempDir dir_;
};

}  // namespace korvi::ui::test
