/*
 * Checks two things that threads share: the log, which must keep messages whole under parallel
 * writers, and Event, a flag that stays raised until cleared. The log test sets the data folder
 * before its threads start, since that decides where app.log goes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/environment.h"
#include "app/event.h"
#include "app/log.h"
#include "platform/data_protection.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::Event, app::log_line, app::set_data_dir;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Log, OneStampedLinePerMessageAcrossThreads) {
  test::TempDir dir;
  set_data_dir(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // The newline inside the message must come out as a space, or one message would span two
      // lines and fail the pattern.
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
  // 8 threads times 50 messages; a lost or split line changes the count.
  EXPECT_EQ(count, 400);
}

TEST(Event, ManualResetAndEarlyWake) {
  Event e;
  EXPECT_FALSE(e.is_set());
  EXPECT_FALSE(e.wait_for(20ms));

  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    e.set();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(e.wait_for(30s));
  // The raise comes after about 50 ms, so ending well under the 30 s limit shows that set() woke
  // the waiter and not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  raiser.join();

  // Stays raised for every later waiter until cleared.
  EXPECT_TRUE(e.is_set());
  EXPECT_TRUE(e.wait_for_seconds(0.0));
  e.clear();
  EXPECT_FALSE(e.is_set());
  EXPECT_FALSE(e.wait_for(10ms));
}

}  // namespace
}  // namespace korvi
