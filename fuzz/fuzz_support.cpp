#include "fuzz_support.h"

#include <filesystem>
#include <random>
#include <string>

#include "app/environment.h"

namespace korvi::fuzz {

using app::set_data_dir;

void silence_log() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("korvi-fuzz-" + std::to_string(rd()));
  std::error_code ec;
  std::filesystem::create_directories(dir / "app.log", ec);  // a folder where the log file would be
  set_data_dir(dir);
}

}  // namespace korvi::fuzz
