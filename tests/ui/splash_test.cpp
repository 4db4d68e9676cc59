// The splash window and its hand-over to the main window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "ui/harness/window_fixture.h"
#include "ui/hero/splash_model.h"
#include "ui/hero/splash_window.h"
#include "ui/style/palette.h"

namespace korvi::ui::testing {
namespace {

// Derives both times from the manual timers, so they move only when a test advances them: at 2500
// ms the wall time is 1'700'000'002.5. The reference is to the pointer itself, so the clock
// follows whatever the fixture's pointer holds now, and reads zero while that is null.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(service::ManualUiTimers*& timers) : timers_(timers) {}
  double wall_seconds() override { return 1'700'000'000.0 + monotonic_ms() / 1000.0; }
  double monotonic_ms() override { return timers_ ? static_cast<double>(timers_->now_ms()) : 0.0; }

 private:
  service::ManualUiTimers*& timers_;
};

class Splash : public WindowTest {
 protected:
  void open_with_splash() {
    Seams s = test_seams(timers);
    s.clock = std::make_unique<ManualClock>(timers);
    s.splash = true;
    window = new MainWindow(engine, router, std::move(s));
  }
};

// The sampled ages lie just short of the model's limits of 540, 1044, 1512 and 1800 ms, so each
// caption is checked near its end.
TEST_F(Splash, CaptionsFollowTheAgeAndTheEndHandsOver) {
  open_with_splash();
  SplashWindow* splash = window->splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(splash->has_logo());  // no resource folder in this test
  const struct {
    long long until;
    QString caption;
  } steps[] = {{530, "Инициализация ядра"},
               {1030, "Проверка системного прокси"},
               {1500, "Загрузка списка узлов"},
               {1790, "Всё готово к защите"}};
  for (const auto& s : steps) {
    // Advancing by the difference makes the ages absolute, whatever time opening the window has
    // used.
    advance(s.until - timers->now_ms());
    EXPECT_EQ(splash->caption(), s.caption) << s.until;
    EXPECT_FALSE(window->loops_started());
  }
  // This reaches 1830 ms, past the full 1800, where the hand-over caption replaces the model's
  // last one.
  advance(40);
  EXPECT_EQ(splash->caption(), QStringLiteral("Запуск…"));
  advance(400);
  EXPECT_TRUE(splash->finished());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->loops_started());
}

// Nothing may run at 1500 ms, while the splash is still up; by 2700 ms all three have run in
// posting order.
TEST_F(Splash, QueuedCallablesWaitForTheFadeInAndRunInOrder) {
  open_with_splash();
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) engine.queue.post([&ran, i] { ran.push_back(i); });
  advance(1500);
  EXPECT_TRUE(ran.empty());
  advance(1200);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// The callback counts its calls, and 3000 ms leaves room for a second one to show up. The splash
// is deleted before the local timers and counter that its lambdas refer to go away.
TEST_F(Splash, FinishRunsItsCallbackOnce) {
  service::ManualUiTimers timers_here;
  int done = 0;
  auto* splash = new SplashWindow(
      nullptr, timers_here, [&] { return double(timers_here.now_ms()); }, [&] { ++done; });
  splash->finish();
  splash->finish();
  timers_here.advance(3000);
  EXPECT_EQ(done, 1);
  delete splash;
}

TEST_F(Splash, WithoutALogoTheShieldShowsInAccent) {
  service::ManualUiTimers timers_here;
  auto* splash = new SplashWindow(
      nullptr, timers_here, [&] { return double(timers_here.now_ms()); }, [] {});
  ASSERT_FALSE(splash->has_logo());
  const QImage frame = splash->grab().toImage();
  // Before the first tick the ring is dimmed throughout, the head segment at the top too.
  EXPECT_NEAR(frame.pixelColor(217, 32).red(), col(SplashModel::color(0, 0.38)).red(), 12);
  // Only exact matches count, which leaves out blended edge pixels, so the limit of 20 shows that
  // a shape is there without fixing its area.
  int accent = 0;
  for (int y = 66; y < 126; ++y)
    for (int x = 190; x < 250; ++x)
      if (frame.pixelColor(x, y) == col(P.accent)) ++accent;
  EXPECT_GT(accent, 20);
  delete splash;
}

}  // namespace
}  // namespace korvi::ui::testing
