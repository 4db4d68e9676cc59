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

TEST(Log, OneStampedLinePerMessageAcrossThreads) {
  test::TempDir dir;
  set_data_dir(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) log_line("поток " + std::to_string(t) + "\nстрока " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  std::ifstream in(dir.path() / "app.log");
  std::regex line_re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] поток \d строка \d+$)");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, line_re)) << line;
    ++count;
  }
  EXPECT_EQ(count, 400);
}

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
