#pragma once
// The colours the hero drawing uses, as "#RRGGBB" so the Qt-free blend() works on them.
#include <array>
#include <string_view>

namespace korvi::ui::hero {

struct HeroColors {
  std::string_view bg = "#000000";
  std::string_view surface = "#121216";
  std::string_view border2 = "#33333D";
  std::string_view muted2 = "#6C6C79";
  std::string_view accent = "#FF2D55";
  std::string_view purple = "#C084FC";
  std::string_view pink = "#FF6B9D";
  std::string_view yellow = "#A78BFA";
  std::string_view white = "#FFFFFF";
  std::string_view face_connecting = "#2A1A08";
  std::string_view face_connected = "#2A0A12";
};

inline constexpr HeroColors C{};

inline constexpr std::array<std::string_view, 10> BURST_COLORS = {"#FF2D55", "#FF6B9D", "#F472B6", "#E879F9",
                                                                  "#C084FC", "#A855F7", "#FFB3C9", "#FF4757",
                                                                  "#A78BFA", "#FF8A65"};
inline constexpr std::array<std::string_view, 8> HEART_COLORS = {"#FF2D55", "#FF4757", "#FF6B9D", "#F472B6",
                                                                 "#FF8FB1", "#E11D48", "#FFC2D4", "#FF5C8A"};

}  // namespace korvi::ui::hero
