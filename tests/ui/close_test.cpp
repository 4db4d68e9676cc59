#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/harness/window_fixture.h"

namespace korvi::ui::testing {
namespace {

using Close = WindowTest;

void request_close(QWidget* w) {
  QCloseEvent event;
  QCoreApplication::sendEvent(w, &event);
}

TEST_F(Close, TwoRequestsStartOneFarewellAndFinishInOrder) {
  engine.window_size = "1500x900";
  open_running();
  int farewells = 0;
  window->on_farewell([&] { ++farewells; });
  bool alive_at_teardown = false;
  engine.teardown = [&] { alive_at_teardown = !window.isNull() && window->isVisible(); };
  QObject::connect(window.data(), &QObject::destroyed, [&] { engine.calls.push_back("destroyed"); });

  request_close(window);
  request_close(window);
  EXPECT_EQ(farewells, 1);
  EXPECT_TRUE(window->closing());
  advance(200);  // the pause before the fade-out
  EXPECT_FALSE(window.isNull());
  EXPECT_TRUE(std::find(engine.calls.begin(), engine.calls.end(), "events") == engine.calls.end());

  advance(230 + 12 * 16);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(alive_at_teardown);
  const std::vector<std::string> want = {"startup",  "events",   "cancel_refresh", "save_window 1500x900",
                                         "teardown", "destroyed"};
  EXPECT_EQ(engine.calls, want);
  EXPECT_EQ(farewells, 1);
}

TEST_F(Close, FailingTeardownIsLoggedAndTheWindowStillGoes) {
  open_running();
  engine.teardown = [] { throw std::runtime_error("ядро не отвечает"); };
  window->_on_close();
  advance(600);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(Close, WatchdogEndsAHangingTeardown) {
  open_running();
  std::mutex m;
  std::condition_variable cv;
  engine.teardown = [&, exits = exits] {
    std::unique_lock lock(m);
    // Hangs until the watchdog's exit fires (or a generous limit, so a broken watchdog fails).
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return exits->count.load() > 0; });
  };
  std::thread poke([&, exits = exits] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (exits->count.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(m);
    cv.notify_all();
  });
  const auto start = std::chrono::steady_clock::now();
  window->_on_close();
  advance(600);  // reaches the finish, which blocks in the teardown
  const auto waited = std::chrono::steady_clock::now() - start;
  poke.join();
  EXPECT_EQ(exits->count.load(), 1);
  EXPECT_GE(waited, std::chrono::milliseconds(2900));  // it waited its three seconds first
}

}  // namespace
}  // namespace korvi::ui::testing
