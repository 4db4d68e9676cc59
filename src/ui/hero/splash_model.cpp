/*
 * Turns the splash's age into the numbers and colours its window draws. The age is clamped to a
 * fraction that drives the caption and the eased bar, while the ring's head is counted from the
 * age itself and keeps turning after DURATION.
 */
#include "ui/hero/splash_model.h"

#include <algorithm>
#include <cmath>

#include "app/format.h"
#include "ui/style/palette.h"

namespace korvi::ui {

using app::blend;

double SplashModel::progress(double age_ms) {
  return std::clamp(age_ms / DURATION, 0.0, 1.0);
}

double SplashModel::eased(double age_ms) {
  const double p = progress(age_ms);
  return 1.0 - (1.0 - p) * (1.0 - p);
}

std::string_view SplashModel::caption(double p) {
  std::string_view text = STEPS.front().caption;
  for (const auto& step : STEPS) {
    if (step.from <= p) text = step.caption;
  }
  return text;
}

int SplashModel::head(double age_ms) {
  return static_cast<int>(static_cast<long long>(std::max(0.0, age_ms) / 16.0) % count);
}

double SplashModel::brightness(int i, double age_ms) {
  // Steps from the head to segment i, wrapped into 0..43. C++ keeps the sign in %, hence the added
  // count: i 2 with the head at 40 gives -38, then 6.
  const int d = ((i - head(age_ms)) % count + count) % count;
  return d < 16 ? 0.38 + 0.62 * (1.0 - d / 16.0) : 0.38;
}

double SplashModel::start_angle(int i) {
  return 90.0 - i * 360.0 / count;
}

double SplashModel::span() {
  return 360.0 / count - 3.0;
}

std::string SplashModel::full_color(int i) {
  const double t = static_cast<double>(i) / count;
  return t < 0.5 ? blend(P.accent, P.pink, 2 * t) : blend(P.pink, P.purple, 2 * (t - 0.5));
}

std::string SplashModel::color(int i, double k) {
  return blend(full_color(i), P.bg, 1.0 - k);
}

double SplashModel::bar_width(double age_ms) {
  return std::max(3.0, bar_w * eased(age_ms));
}

std::array<int, 2> SplashModel::place(int screen_w, int screen_h) {
  return {std::max(0, (screen_w - W) / 2), std::max(0, (screen_h - H) / 2 - 60)};
}

}  // namespace korvi::ui
