#include "app/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/build_settings.h"
#include "app/environment.h"
#include "test_support/file_modes.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::LogBatch, app::log_line, app::set_data_dir, app::set_log_max_bytes, app::tail_file;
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

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The log is kept open between lines: it is still created owner-only, bounded with one older
// generation, re-created when removed under it, and its tail stays readable.
TEST(Log, BoundedFileWithOneRotation) {
  test::TempDir dir;
  set_data_dir(dir.path());
  set_log_max_bytes(4096);
  const auto log = dir.path() / "app.log";
  const auto older = dir.path() / "app.log.1";

  log_line("первая\nстрока");
  ASSERT_TRUE(std::filesystem::exists(log));
  if (test::file_modes_apply(dir.path())) {
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_TRUE(std::regex_match(test::read_file(log),
                               std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] первая строка\n)")));

  for (int i = 0; i < 500; ++i) log_line("Разбор ссылки не удался: строка " + std::to_string(i));
  const std::string current = test::read_file(log);
  const std::string previous = test::read_file(older);
  EXPECT_LE(current.size(), 4096u);
  EXPECT_LE(previous.size(), 4096u);
  EXPECT_GT(previous.size(), 4000u);
  // Whole lines only, and the newest ones survive in the two files.
  EXPECT_EQ(current.back(), '\n');
  EXPECT_EQ(previous.back(), '\n');
  EXPECT_NE(current.find("строка 499\n"), std::string::npos);
  EXPECT_GT(count_lines(current) + count_lines(previous), 50u);
  EXPECT_EQ(tail_file(log).substr(22), "Разбор ссылки не удался: строка 499");

  // Removed while open (a user clearing the log): the next line starts a new file.
  std::filesystem::remove(log);
  log_line("после удаления");
  EXPECT_NE(test::read_file(log).find("] после удаления\n"), std::string::npos);

  // A directory in its place: lines are dropped, nothing throws.
  std::filesystem::remove(log);
  std::filesystem::create_directory(log);
  set_data_dir(dir.path());
  log_line("никуда");
  EXPECT_TRUE(std::filesystem::is_directory(log));
  set_log_max_bytes(build::LOG_MAX_BYTES);
}

// A batch gathers lines, but every reader still sees all of them in the order logged: tail_file
// and the end of the scope write the block, a thread outside the batch writes it first, a change
// of data folder keeps the earlier lines in the old log, and the bound splits a block at a line.
TEST(Log, BatchedLinesReachTheFileInOrder) {
  test::TempDir dir;
  const auto first = dir.path() / "a";
  const auto second = dir.path() / "b";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  set_data_dir(first);
  set_log_max_bytes(4096);
  auto lines_of = [](const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(p));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(22));
    return out;
  };
  {
    LogBatch batch;
    log_line("один\nдва");
    EXPECT_EQ(tail_file(first / "app.log").substr(22), "один два");
    log_line("три");
    std::thread([] { log_line("из другого потока"); }).join();
    log_line("четыре");
  }
  EXPECT_EQ(lines_of(first / "app.log"),
            (std::vector<std::string>{"один два", "три", "из другого потока", "четыре"}));

  {
    LogBatch batch;
    log_line("в старую папку");
    set_data_dir(second);
    log_line("в новую папку");
  }
  EXPECT_EQ(lines_of(first / "app.log").back(), "в старую папку");
  EXPECT_EQ(lines_of(second / "app.log"), (std::vector<std::string>{"в новую папку"}));

  {
    LogBatch batch;
    for (int i = 0; i < 500; ++i) log_line("строка " + std::to_string(i));
  }
  const std::string current = test::read_file(second / "app.log");
  const std::string previous = test::read_file(second / "app.log.1");
  EXPECT_LE(current.size(), 4096u);
  EXPECT_LE(previous.size(), 4096u);
  EXPECT_GT(previous.size(), 4000u);
  EXPECT_EQ(previous.back(), '\n');
  EXPECT_EQ(lines_of(second / "app.log").back(), "строка 499");
  // No line lost where the block was split.
  const std::string last_older = lines_of(second / "app.log.1").back();
  const std::string first_newer = lines_of(second / "app.log").front();
  EXPECT_EQ(std::stoi(last_older.substr(last_older.find(' ') + 1)) + 1,
            std::stoi(first_newer.substr(first_newer.find(' ') + 1)));
  set_log_max_bytes(build::LOG_MAX_BYTES);
}

}  // namespace
}  // namespace korvi
