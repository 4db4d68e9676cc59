/*
 * Pins the splash screen's arithmetic: an age in milliseconds goes in, and captions, widths,
 * colours and positions come out. The functions are called on the class itself, so no window,
 * clock or event loop takes part. Colours are compared as exact hex strings, so a change in
 * rounding fails here too.
 */
#include "ui/hero/splash_model.h"

#include <gtest/gtest.h>

namespace korvi::ui {
namespace {

using M = SplashModel;

// The limits are shares of 1800 ms: 540 is 0.30, 1044 is 0.58 and 1512 is 0.84, and each limit
// already belongs to the later caption.
TEST(SplashModel, CaptionsChangeAtTheirShareOfTheDuration) {
  const struct {
    double age;
    std::string_view caption;
  } cases[] = {{0, "Инициализация ядра"},           {539, "Инициализация ядра"},
               {540, "Проверка системного прокси"}, {1043, "Проверка системного прокси"},
               {1044, "Загрузка списка узлов"},     {1511, "Загрузка списка узлов"},
               {1512, "Всё готово к защите"},       {5000, "Всё готово к защите"}};
  for (const auto& c : cases) EXPECT_EQ(M::caption(M::progress(c.age)), c.caption) << c.age;
}

TEST(SplashModel, ProgressBarEasesAndKeepsItsMinimum) {
  EXPECT_DOUBLE_EQ(M::bar_width(0), 3.0);
  EXPECT_DOUBLE_EQ(M::bar_width(900), 240 * 0.75);
  EXPECT_DOUBLE_EQ(M::bar_width(1800), 240.0);
  EXPECT_DOUBLE_EQ(M::bar_width(99999), 240.0);
  EXPECT_DOUBLE_EQ(M::tip(1800), 340.0);
}

TEST(SplashModel, BrightHeadMovesOneSegmentEvery16ms) {
  EXPECT_EQ(M::head(0), 0);
  EXPECT_EQ(M::head(15.9), 0);
  EXPECT_EQ(M::head(16), 1);
  EXPECT_EQ(M::head(16 * 44), 0);
  // At the head full brightness, fading over 16 segments behind it, the rest at the floor.
  EXPECT_DOUBLE_EQ(M::brightness(5, 5 * 16), 1.0);
  // The distance counts upwards from the head: 13 - 5 = 8 of 16 steps, so half of the fading part
  // is left.
  EXPECT_DOUBLE_EQ(M::brightness(13, 5 * 16), 0.38 + 0.62 * 0.5);
  EXPECT_DOUBLE_EQ(M::brightness(21, 5 * 16), 0.38);
  // One below the head is 43 steps away around the ring of 44, hence the floor.
  EXPECT_DOUBLE_EQ(M::brightness(4, 5 * 16), 0.38);
  // Wraps around the ring.
  EXPECT_DOUBLE_EQ(M::brightness(2, 40 * 16), 0.38 + 0.62 * (1 - 6 / 16.0));
}

TEST(SplashModel, RingColoursRunFromAccentThroughPinkToPurple) {
  EXPECT_EQ(M::full_color(0), "#FF2D55");
  EXPECT_EQ(M::full_color(22), "#FF6B9D");
  EXPECT_EQ(M::color(0, 1.0), "#FF2D55");
  // 255 * 0.38 = 96.9 becomes 0x60, which is 96: the fraction is dropped.
  EXPECT_EQ(M::color(0, 0.38), "#601120");  // dimmed towards the background
  EXPECT_DOUBLE_EQ(M::start_angle(0), 90.0);
  EXPECT_DOUBLE_EQ(M::start_angle(11), 0.0);
  EXPECT_NEAR(M::span(), 360.0 / 44 - 3, 1e-12);
}

TEST(SplashModel, PlacedCentredAboveMiddleAndNeverOffScreen) {
  // 740 on either side of 1920 leaves a width of 440.
  EXPECT_EQ(M::place(1920, 1080), (std::array<int, 2>{740, 335}));
  EXPECT_EQ(M::place(400, 300), (std::array<int, 2>{0, 0}));
}

}  // namespace
}  // namespace korvi::ui
