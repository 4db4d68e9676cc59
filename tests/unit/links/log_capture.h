#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "app/environment.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

// Points the data directory at a fresh folder so the readers' log lines can be inspected.
class LogCapture {
 public:
  LogCapture() { app::set_data_dir(dir_.path()); }
  std::string text() const {
    std::ifstream in(dir_.path() / "app.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void clear() const { std::filesystem::remove(dir_.path() / "app.log"); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace korvi::test
