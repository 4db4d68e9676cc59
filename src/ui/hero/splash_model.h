#pragma once
// What the start-up splash shows at a given age: plain arithmetic, so the look at any moment is a
// function of the time since creation (tests pass the age instead of waiting).
#include <array>
#include <string>
#include <string_view>

namespace korvi::ui {

struct SplashModel {
  static constexpr int W = 440;
  static constexpr int H = 290;
  static constexpr double DURATION = 1800.0;  // ms from creation to full progress
  static constexpr int count = 44;            // ring segments
  static constexpr int cx = 220;
  static constexpr int cy = 96;
  static constexpr int radius = 64;
  static constexpr int bar_left = 100;
  static constexpr int bar_w = 240;
  static constexpr int bar_y = 262;

  struct Step {
    double from;
    std::string_view caption;
  };
  static constexpr std::array<Step, 4> STEPS = {{{0.0, "Инициализация ядра"},
                                                 {0.3, "Проверка системного прокси"},
                                                 {0.58, "Загрузка списка узлов"},
                                                 {0.84, "Всё готово к защите"}}};
  static constexpr std::string_view FINAL_CAPTION = "Запуск…";

  // The fraction done (0..1) and its eased form 1 - (1 - p)^2.
  static double progress(double age_ms);
  static double eased(double age_ms);
  // Caption of the last stage whose threshold is at most the progress.
  static std::string_view caption(double progress);
  // The bright head moves one segment every 16 ms.
  static int head(double age_ms);
  // Brightness of segment i at that age: 0.38 .. 1.0.
  static double brightness(int i, double age_ms);
  // Arc of segment i in degrees, 0 at three o'clock, counter-clockwise.
  static double start_angle(int i);
  static double span();
  // Full colour of segment i, and its colour at the given brightness ("#RRGGBB").
  static std::string full_color(int i);
  static std::string color(int i, double k);
  // Width of the progress bar (at least 3 px) and x of its tip.
  static double bar_width(double age_ms);
  static double tip(double age_ms) { return bar_left + bar_width(age_ms); }
  // Top-left corner of the splash on a screen: centred, 60 px above the middle, never negative.
  static std::array<int, 2> place(int screen_w, int screen_h);
};

}  // namespace korvi::ui
