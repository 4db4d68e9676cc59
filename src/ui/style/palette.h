#pragma once
// The window's design tokens: every colour a widget sets comes from here by role.
#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "app/tone.h"

namespace korvi::ui {

// Colours as "#RRGGBB" so the Qt-free blend() works on them directly; col() turns one into a QColor.
struct Palette {
  std::string_view bg = "#000000";
  std::string_view panel = "#050507";
  std::string_view card = "#0A0A0D";
  std::string_view surface = "#121216";
  std::string_view surface2 = "#1B1B21";
  std::string_view border = "#212128";
  std::string_view border2 = "#33333D";
  std::string_view text = "#FFFFFF";
  std::string_view muted = "#A9A9B6";
  std::string_view muted2 = "#6C6C79";
  std::string_view accent = "#FF2D55";
  std::string_view accent2 = "#E11D48";
  std::string_view purple = "#C084FC";
  std::string_view pink = "#FF6B9D";
  std::string_view success_pink = "#FF7BA9";
  std::string_view red = "#FF4757";
  std::string_view progress_violet = "#A78BFA";  // also the warnings
  std::string_view mono = "JetBrains Mono";

  // A role by its key name ("pink", "muted"...), as the window's own looks name colours; absent
  // for an unknown key. "mono" is a family, not a colour, and is not found here.
  std::optional<std::string_view> by_key(std::string_view key) const;
};

inline constexpr Palette P{};

inline constexpr std::array<std::string_view, 10> BURST_COLORS = {"#FF2D55", "#FF6B9D", "#F472B6", "#E879F9",
                                                                  "#C084FC", "#A855F7", "#FFB3C9", "#FF4757",
                                                                  "#A78BFA", "#FF8A65"};
inline constexpr std::array<std::string_view, 8> HEART_COLORS = {"#FF2D55", "#FF4757", "#FF6B9D", "#F472B6",
                                                                 "#FF8FB1", "#E11D48", "#FFC2D4", "#FF5C8A"};

inline constexpr int SIDEBAR_W = 208;
inline constexpr int PANEL_W = 300;

QColor col(std::string_view hex);
QString qstr(std::string_view text);

// The colour of a tone: the one place a meaning becomes a colour.
QColor tone_color(app::Tone tone);

// A colour of the window's own looks named either by palette key or as "#RRGGBB"; anything else
// gives the fallback.
QColor resolve_color(std::string_view key_or_hex, std::string_view fallback = P.text);

}  // namespace korvi::ui
