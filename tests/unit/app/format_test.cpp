/*
 * Pins down the exact texts and colours of the display helpers at the points where they change:
 * clamped blend factors, unit steps, latency bounds and whole seconds. The calls are independent
 * of each other and need no set-up.
 */
#include "app/format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvi {

using app::blend, app::format_bytes, app::format_rate, app::latency_color, app::plural_ru, app::timer_text;
namespace {

TEST(Format, Blend) {
  // Green: 45 + 210 * 0.55 = 160.5, cut to 160 = A0. Blue: 85 + 170 * 0.55 = 178.5, cut to 178 =
  // B2.
  EXPECT_EQ(blend("#FF2D55", "#FFFFFF", 0.55), "#FFA0B2");
  // Factors outside 0 to 1 are clamped, which gives one of the end colours unchanged.
  EXPECT_EQ(blend("#FF2D55", "#000000", -0.5), "#FF2D55");
  EXPECT_EQ(blend("#FF2D55", "#000000", 1.5), "#000000");
  // Channels are cut towards zero, not rounded: 0x0A + (0 - 0x0A) * 0.85 = 1.5 -> 1.
  EXPECT_EQ(blend("#0A0A0A", "#000000", 0.85), "#010101");
  EXPECT_EQ(blend("#000000", "#FFFFFF", 0.5), "#7F7F7F");
}

TEST(Format, PluralRu) {
  const std::string one = "узел", few = "узла", many = "узлов";
  // 11, 12, 14, 111 and 112 take the many form although they end in 1, 2 or 4, while 21, 22 and
  // 101 go by the last digit. -3 counts as 3.
  const struct {
    long long n;
    const std::string* form;
  } cases[] = {{1, &one},  {2, &few},  {5, &many},   {11, &many}, {21, &one},  {22, &few},  {112, &many},
               {0, &many}, {-3, &few}, {111, &many}, {101, &one}, {12, &many}, {14, &many}, {24, &few}};
  for (const auto& c : cases) EXPECT_EQ(plural_ru(c.n, one, few, many), *c.form) << c.n;
}

TEST(Format, BytesAndRates) {
  // Rates stop at TB while byte counts go on to PB, so 3 * 1024^5 reads 3.00 PB but 3072.0 TB/s.
  const struct {
    double value;
    const char* bytes;
    const char* rate;
  } cases[] = {
      {0, "0.00 B", "0.0 B/s"},
      {1023, "1023.00 B", "1023.0 B/s"},
      {1024, "1.00 KB", "1.0 KB/s"},
      {1536, "1.50 KB", "1.5 KB/s"},
      {std::nextafter(1024.0, 0.0), "1024.00 B", "1024.0 B/s"},  // unit chosen before rounding
      {3.0 * 1024 * 1024 * 1024 * 1024 * 1024, "3.00 PB", "3072.0 TB/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_bytes(c.value), c.bytes) << c.value;
    EXPECT_EQ(format_rate(c.value), c.rate) << c.value;
  }
}

TEST(Format, LatencyColor) {
  EXPECT_EQ(latency_color(std::nullopt), "muted");
  EXPECT_EQ(latency_color(1), "pink");
  EXPECT_EQ(latency_color(79), "pink");
  // A bound belongs to the slower band: 79 is still pink, 80 is not.
  EXPECT_EQ(latency_color(80), "progress_violet");
  EXPECT_EQ(latency_color(159), "progress_violet");
  EXPECT_EQ(latency_color(160), "red");
}

TEST(Format, TimerKeepsHours) {
  EXPECT_EQ(timer_text(0), "00:00:00");
  EXPECT_EQ(timer_text(-5), "00:00:00");
  // 3600 + 60 + 1.9 seconds: the fraction is dropped, not rounded up to 02.
  EXPECT_EQ(timer_text(3661.9), "01:01:01");
  EXPECT_EQ(timer_text(100 * 3600 + 59), "100:00:59");
}

}  // namespace
}  // namespace korvi
