/*
 * Paints a rectangle, rounded or square, from a stored fill, border and radius; the setters store
 * a value and call update(), so the change shows at the next paint event.
 */
#include "ui/widgets/rounded_frame.h"

#include <QPainter>
#include <QPainterPath>

namespace korvi::ui {

RoundedFrame::RoundedFrame(QWidget* parent, QColor fill, int radius, QColor border)
    : QFrame(parent), fill_(fill), border_(border), radius_(radius) {
  // QFrame's own frame is off, so it takes no width from the contents and the border comes from
  // paintEvent() alone.
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_StyledBackground, false);
}

void RoundedFrame::set_fill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void RoundedFrame::set_border(const QColor& border) {
  if (border == border_) return;
  border_ = border;
  update();
}

void RoundedFrame::set_radius(int radius) {
  radius_ = radius;
  update();
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  if (fill_.alpha() == 0 && border_.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
  const bool bordered = border_.alpha() != 0;
  // Half a pixel in so the 1-px border falls on whole pixels.
  const QRectF r = bordered ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
  // One draw call both strokes and fills, so a fully transparent border or fill has to become no
  // pen or no brush.
  p.setPen(bordered ? QPen(border_, 1.0) : Qt::NoPen);
  p.setBrush(fill_.alpha() != 0 ? QBrush(fill_) : Qt::NoBrush);
  if (radius_ > 0) {
    p.drawRoundedRect(r, radius_, radius_);
  } else {
    p.drawRect(r);
  }
}

}  // namespace korvi::ui
