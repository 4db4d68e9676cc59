/*
 * Draws a label's text at its own size while it fits and in a reduced font when it does not,
 * measured afresh at each paint.
 */
#include "ui/widgets/fit_label.h"

#include <QPainter>

#include "ui/widgets/label_style.h"

namespace korvi::ui {

namespace {
constexpr double kFloorShare = 0.6;  // never below 60 % of the designed size
}

FitLabel::FitLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color)
    : QLabel(text, parent) {
  setFont(font);
  setAttribute(Qt::WA_TranslucentBackground);
  set_text_color(this, color);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Zero width in both hints, with the Ignored policy, keeps the text from widening the layout.
QSize FitLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

QSize FitLabel::sizeHint() const {
  return {0, QLabel::sizeHint().height()};
}

QFont FitLabel::fitted_font() const {
  QFont f = font();
  const double floor = f.pointSizeF() * kFloorShare;
  const int room = contentsRect().width();
  // Half-point steps: 10 pt may go down to 6 pt, and longer text is then clipped. A font sized in
  // pixels reports -1 here and is not shrunk.
  while (QFontMetrics(f).horizontalAdvance(text()) > room && f.pointSizeF() - 0.5 >= floor)
    f.setPointSizeF(f.pointSizeF() - 0.5);
  return f;
}

void FitLabel::paintEvent(QPaintEvent* event) {
  if (fontMetrics().horizontalAdvance(text()) <= contentsRect().width()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setFont(fitted_font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

}  // namespace korvi::ui
