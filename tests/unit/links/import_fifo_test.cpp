#include <gtest/gtest.h>

#include <cstdlib>

#include "log_capture.h"
#include "nodes/bulk_import.h"

namespace korvi {

using nodes::_collect_import;
namespace {

// A pipe would block the window forever; it counts as unreadable.
TEST(CollectImport, NamedPipeCountsAsUnreadable) {
  test::LogCapture log;
  std::string fifo = (log.dir() / "pipe.txt").string();
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  EXPECT_EQ(_collect_import(fifo).broken, 1);
}

}  // namespace
}  // namespace korvi
