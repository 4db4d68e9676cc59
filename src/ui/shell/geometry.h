#pragma once
#include <QPoint>
#include <QSize>
#include <string>

namespace korvi::ui {

inline constexpr QSize DEFAULT_WINDOW_SIZE{1160, 760};
inline constexpr QSize MINIMUM_WINDOW_SIZE{1000, 660};

// The saved "WxH": 3 or 4 digits, "x", 3 or 4 digits at the start, clamped to 1040..1900 by
// 680..1200; anything else gives the default size.
QSize window_size_from_setting(const std::string& saved);
// Centred across, one third of the free height down, never at a negative position.
QPoint window_position(QSize screen, QSize window);
std::string window_size_text(QSize size);

}  // namespace korvi::ui
