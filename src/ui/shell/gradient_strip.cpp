#include "ui/shell/gradient_strip.h"

#include <QPainter>
#include <QResizeEvent>

#include "app/format.h"
#include "ui/style/palette.h"

namespace korvi::ui {

using app::blend;

GradientStrip::GradientStrip(QWidget* parent, service::UiTimers& timers) : QWidget(parent), timers_(timers) {
  setObjectName(QStringLiteral("strip"));
  setFixedHeight(2);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, col(P.bg));
  setPalette(pal);
}

GradientStrip::~GradientStrip() {
  // The pending callback captures this, so it must not outlive the strip.
  if (pending_) timers_.cancel(*pending_);
}

QColor GradientStrip::segment_color(int i) {
  // Segment 0 gives t = 0 (accent) and segment 71 gives t = 1 (purple); pink falls between
  // segments 35 and 36.
  const double t = static_cast<double>(i) / (SEGMENTS - 1);
  return col(t < 0.5 ? blend(P.accent, P.pink, 2 * t) : blend(P.pink, P.purple, 2 * (t - 0.5)));
}

void GradientStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (pending_) timers_.cancel(*pending_);
  const int width = event->size().width();
  pending_ = timers_.after(DEBOUNCE_MS, [this, width] {
    pending_.reset();
    redraw(width);
  });
}

void GradientStrip::redraw(int width) {
  if (width <= 2) return;
  ++redraws_;
  segments_.clear();
  const double w = static_cast<double>(width) / SEGMENTS;
  // The extra unit of width overlaps the next segment, so fractional edges leave no gaps.
  for (int i = 0; i < SEGMENTS; ++i) segments_.push_back({QRectF(i * w, 0, w + 1, 3), segment_color(i)});
  update();
}

void GradientStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const Segment& s : segments_) p.fillRect(s.rect, s.color);
}

}  // namespace korvi::ui
