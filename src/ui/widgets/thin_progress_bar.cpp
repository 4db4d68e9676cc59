/*
 * Paints a track and, over it from the left, a fill whose width follows the stored value.
 */
#include "ui/widgets/thin_progress_bar.h"

#include <QPainter>
#include <algorithm>

namespace korvi::ui {

ThinProgressBar::ThinProgressBar(QWidget* parent, int height, QColor fill, QColor track)
    : QWidget(parent), fill_(fill), track_(track) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThinProgressBar::set_value(double value) {
  // Clamping comes before the comparison, so 1.2 after 1.0 counts as no change and does not
  // repaint.
  value = std::clamp(value, 0.0, 1.0);
  if (value == value_) return;
  value_ = value;
  update();
}

void ThinProgressBar::set_fill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void ThinProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF r = rect();
  // Half the height limits the radius: a 4 px bar gets 2, a 10 px bar gets 3.
  const double radius = std::min(3.0, r.height() / 2.0);
  p.setBrush(track_);
  p.drawRoundedRect(r, radius, radius);
  if (value_ <= 0.0) return;
  p.setBrush(fill_);
  // The fill is never narrower than the bar is high, so small values keep their rounded shape:
  // 0.01 of 200 px is 2 px, but a 6 px high bar draws 6.
  p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * value_), r.height()), radius,
                    radius);
}

}  // namespace korvi::ui
