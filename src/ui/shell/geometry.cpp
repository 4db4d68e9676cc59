/*
 * Turns the saved size text into a bounded window size, works out where such a window goes on
 * screen, and writes a size back as text.
 */
#include "ui/shell/geometry.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

namespace korvi::ui {

QSize window_size_from_setting(const std::string& saved) {
  static const QRegularExpression pattern(QStringLiteral("^(\\d{3,4})x(\\d{3,4})"));
  const auto m = pattern.match(QString::fromStdString(saved));
  if (!m.hasMatch()) return DEFAULT_WINDOW_SIZE;
  return {std::clamp(m.captured(1).toInt(), 1040, 1900), std::clamp(m.captured(2).toInt(), 680, 1200)};
}

QPoint window_position(QSize screen, QSize window) {
  // A 1160x760 window on a 1920x1080 screen lands at x = 760 / 2 = 380 and y = 320 / 3 = 106.
  return {std::max(0, (screen.width() - window.width()) / 2),
          std::max(0, (screen.height() - window.height()) / 3)};
}

std::string window_size_text(QSize size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

}  // namespace korvi::ui
