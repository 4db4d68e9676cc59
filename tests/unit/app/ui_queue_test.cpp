/*
 * Checks that callables posted to a UiQueue run in order when drained, and that one which throws
 * is written to app.log without stopping those behind it.
 */
#include "app/ui_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::UiQueue, app::set_data_dir;
namespace {

TEST(UiQueue, AFailingCallableIsLoggedAndTheNextOneStillRuns) {
  test::TempDir dir;
  set_data_dir(dir.path());
  UiQueue ui;
  std::vector<std::string> ran;
  ui.post([&] { ran.push_back("first"); });
  ui.post([] { throw std::runtime_error("widget gone"); });
  // 42 is not a std::exception and has no message to read, so the log must fall back to "unknown
  // error".
  ui.post([] { throw 42; });
  ui.post([&] { ran.push_back("last"); });
  EXPECT_EQ(ui.drain(2), 2u);  // a failure still counts as one run
  EXPECT_EQ(ui.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
  const std::string log = test::read_file(dir.path() / "app.log");
  EXPECT_NE(log.find("UI callback error: widget gone\n"), std::string::npos) << log;
  EXPECT_NE(log.find("UI callback error: unknown error\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvi
