/*
 * Checks that Event wakes a waiter early, stays raised until cleared and times out when nobody
 * raises it.
 */
#include "app/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvi {
namespace {

using namespace std::chrono_literals;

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
  // The wake is due after about 50 ms; 20 s leaves room for a slow machine yet stays below the 30
  // s timeout.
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
