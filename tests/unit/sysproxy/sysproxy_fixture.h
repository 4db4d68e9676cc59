/*
 * Shared base for the system proxy tests: it points the program's data directory at a temporary
 * folder before each test and gives access to the backup and the log there.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/environment.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

// A private data directory for each test, with access to its app.log.
class SysproxyTest : public ::testing::Test {
 public:
  // A file that does not exist reads as empty, so an empty app_log() also covers a log that was
  // never created.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

 protected:
  void SetUp() override { app::set_data_dir(dir_.path()); }

  std::filesystem::path backup() const { return dir_.path() / "proxy_backup.json"; }
  std::string app_log() const { return read(dir_.path() / "app.log"); }

  TempDir dir_;
};

}  // namespace korvi::test
