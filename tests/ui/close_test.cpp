/*
 * Checks the order in which the window closes, using stepped time and an engine that records its
 * calls. Closing begins with the farewell callback, then comes a pause and a fade-out, then the
 * engine's finish, and the window is destroyed last. Both tests advance the timers first and then
 * deliver deferred deletes, because the window object goes only when those are handled. One test
 * starts the close with events, the other by calling _on_close() directly.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/harness/window_fixture.h"

namespace korvi::ui::testing {

using app::set_data_dir;
namespace {

using Close = WindowTest;

// Delivers the event synchronously, so the window's handler has run by the time this returns. The
// event can live on the stack because sendEvent does not take ownership.
void request_close(QWidget* w) {
  QCloseEvent event;
  QCoreApplication::sendEvent(w, &event);
}

TEST_F(Close, TwoRequestsStartOneFarewellThenTheEngineFinishesBeforeTheWindowGoes) {
  engine.window_size = "1500x900";
  open_running();
  int farewells = 0;
  window->on_farewell([&] { ++farewells; });
  bool alive_at_finish = false;
  engine.on_finish_close = [&] { alive_at_finish = !window.isNull() && window->isVisible(); };
  // Written to the engine's own list, so one comparison proves the order of both.
  QObject::connect(window.data(), &QObject::destroyed, [&] { engine.calls.push_back("destroyed"); });

  request_close(window);
  request_close(window);
  EXPECT_EQ(farewells, 1);
  EXPECT_TRUE(window->closing());
  advance(200);  // the pause before the fade-out
  EXPECT_EQ(engine.calls.back(), "always_on");

  // 30 + 192 + 20 = 242 ms, on top of the 200 already passed.
  advance(30 + 12 * 16 + 20);  // twelve fade-out steps of 16 ms
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(alive_at_finish);
  const std::vector<std::string> want = {"startup", "always_on", "finish_close 1500x900", "destroyed"};
  // Exact equality also rules out a second finish_close from the second request.
  EXPECT_EQ(engine.calls, want);
  EXPECT_EQ(farewells, 1);
}

TEST_F(Close, FailingFinishIsLoggedAndTheWindowStillGoes) {
  korvi::test::TempDir dir;
  // Set before the window opens, since app.log is read back from this directory.
  set_data_dir(dir.path());
  open_running();
  engine.on_finish_close = [] { throw std::runtime_error("ядро не отвечает"); };
  int farewells = 0;
  window->on_farewell([&] {
    ++farewells;
    throw std::runtime_error("эффект не создан");  // ignored: the close goes on
  });
  window->_on_close();
  advance(600);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(farewells, 1);
  EXPECT_NE(korvi::test::read_file(dir.path() / "app.log").find("Сбой при закрытии: ядро не отвечает"),
            std::string::npos);
}

}  // namespace
}  // namespace korvi::ui::testing
