#pragma once
// The colours the hero drawing uses, as "#RRGGBB" so the Qt-free blend() works on them.
#include <string_view>

#include "ui/style/palette.h"

namespace korvi::ui::hero {

struct HeroColors {
  std::string_view bg = P.bg;
  std::string_view surface = P.surface;
  std::string_view border2 = P.border2;
  std::string_view muted2 = P.muted2;
  std::string_view accent = P.accent;
  std::string_view purple = P.purple;
  std::string_view pink = P.pink;
  std::string_view yellow = P.progress_violet;
  // The few literal colours of this drawing.
  std::string_view white = "#FFFFFF";
  std::string_view face_connecting = "#2A1A08";
  std::string_view face_connected = "#2A0A12";
};

inline constexpr HeroColors C{};

}  // namespace korvi::ui::hero
