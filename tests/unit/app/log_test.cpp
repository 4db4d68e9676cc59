#include "app/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/environment.h"
#include "test_support/temp_dir.h"

namespace korvi {
namespace {

TEST(Log, TailFile) {
  test::TempDir dir;
  auto p = dir.path() / "core.log";
  {
    std::ofstream out(p);
    out << "first\n  failed to listen  \n\n   \n";
  }
  EXPECT_EQ(tail_file(p), "failed to listen");
  EXPECT_EQ(tail_file(dir.path() / "missing.log"), "");
  {
    std::ofstream out(p);
    out << "progress 10%\rprogress 90%\r\xff\xfe\r  \r";
  }
  EXPECT_EQ(tail_file(p), "progress 90%");
  {
    std::ofstream out(p);
    out << std::string(500, 'x') << "\n";
  }
  EXPECT_EQ(tail_file(p).size(), 300u);
  EXPECT_EQ(tail_file(p, 10), std::string(10, 'x'));
}

}  // namespace
}  // namespace korvi
