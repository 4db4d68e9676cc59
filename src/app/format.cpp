#include "app/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvi::app {

namespace {

// Reads two hex digits starting at the given offset; a string too short for them yields 0 instead
// of a read past its end.
int channel(std::string_view color, std::size_t at) {
  if (color.size() < at + 2) return 0;
  char pair[3] = {color[at], color[at + 1], 0};
  return static_cast<int>(std::strtol(pair, nullptr, 16));
}

std::string walk(double value, const char* const* units, int count, int decimals) {
  int i = 0;
  // Stops at the last unit, so count must match the table's length.
  while (value >= 1024.0 && i < count - 1) {
    value /= 1024.0;
    ++i;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, value, units[i]);
  return buf;
}

}  // namespace

std::string blend(std::string_view color_a, std::string_view color_b, double t) {
  if (!(t > 0.0)) t = 0.0;  // NaN counts as 0
  if (t > 1.0) t = 1.0;
  char out[8];
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int a = channel(color_a, 1 + 2 * static_cast<std::size_t>(i));
    const int b = channel(color_b, 1 + 2 * static_cast<std::size_t>(i));
    // Halfway from "#000000" to "#FFFFFF" is 127.5, cut to 127, giving "#7F7F7F".
    rgb[i] = static_cast<int>(std::trunc(a + (b - a) * t));
  }
  std::snprintf(out, sizeof out, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  return out;
}

std::string plural_ru(long long count, std::string_view one, std::string_view few, std::string_view many) {
  // The magnitude is taken in unsigned arithmetic because negating the lowest long long would
  // overflow.
  const unsigned long long n =
      count < 0 ? 0ULL - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
  if (n % 10 == 1 && n % 100 != 11) return std::string(one);
  // 22 takes few, while 12 to 14 and 112 to 114 fall through to many.
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return std::string(few);
  return std::string(many);
}

std::string format_bytes(double size) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  // 1536 is divided once and reads "1.50 KB".
  return walk(size, units, 6, 2);
}

std::string format_rate(double rate) {
  static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  return walk(rate, units, 5, 1);
}

std::string_view latency_color(std::optional<long long> ms) {
  if (!ms) return "muted";
  if (*ms < 80) return "pink";
  if (*ms < 160) return "progress_violet";
  return "red";
}

std::string timer_text(double seconds) {
  // The cast drops the fraction and negatives become 0: 3725.9 gives 3725, shown as "01:02:05".
  const long long s = std::max(0LL, static_cast<long long>(seconds));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

}  // namespace korvi::app
