/*
 * Scales a list of values into a small line graph with a filled area. update_values() stores the
 * values and layout_points() turns them into the line and area points, which paintEvent() only
 * draws. A change of width lays the stored values out again.
 */
#include "ui/widgets/sparkline.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "app/format.h"
#include "ui/style/palette.h"
#include "ui/widgets/spline.h"

namespace korvi::ui {

using app::blend;

Sparkline::Sparkline(QWidget* parent, int width, int height, std::string_view color)
    : QWidget(parent),
      width_(width),
      height_(height),
      color_(col(color)),
      area_color_(col(blend(color, P.card, 0.85))) {
  setFixedHeight(height);
  setMinimumWidth(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
  // Qt fills the background with the card colour before each paint, the same colour that is mixed
  // into the area.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, col(P.card));
  setPalette(pal);
  // Flat along the bottom edge until the first values arrive.
  line_ = {QPointF(0, height), QPointF(width, height)};
  area_ = {QPointF(0, height), QPointF(0, height), QPointF(width, height), QPointF(width, height)};
}

void Sparkline::update_values(std::span<const double> values) {
  values_.assign(values.begin(), values.end());
  // layout_points() needs at least one value: it dereferences the maximum and subtracts one from
  // the size.
  if (values_.empty()) values_.push_back(0.0);
  layout_points();
  update();
}

void Sparkline::layout_points() {
  // The floor of 1 avoids dividing by zero when all values are 0.
  const double peak = std::max(1.0, *std::max_element(values_.begin(), values_.end()));
  // Five values on 200 px lie 50 px apart; a single value sits at x = 0.
  const double step = static_cast<double>(width_) / std::max<std::size_t>(1, values_.size() - 1);
  line_.resize(static_cast<qsizetype>(values_.size()));
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // At height 40 the peak lands on y = 3 and zero on y = 37, leaving room for the 2-px line. The
    // clamp needs a height of at least 2.
    double y = height_ - values_[i] / peak * (height_ - 6) - 3;
    y = std::clamp(y, 1.0, static_cast<double>(height_ - 1));
    line_[static_cast<qsizetype>(i)] = QPointF(i * step, y);
  }
  // Two extra points, the bottom corners, close the area under the line.
  area_.resize(line_.size() + 2);
  area_[0] = QPointF(0, height_);
  std::copy(line_.begin(), line_.end(), area_.begin() + 1);
  area_[area_.size() - 1] = QPointF(width_, height_);
}

void Sparkline::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The height is fixed, so only a new width moves points. Qt repaints after a resize by itself.
  if (event->size().width() == width_) return;
  width_ = event->size().width();
  if (values_.empty()) {
    line_ = {QPointF(0, height_), QPointF(width_, height_)};
    area_ = {QPointF(0, height_), QPointF(0, height_), QPointF(width_, height_), QPointF(width_, height_)};
  } else {
    layout_points();
  }
}

void Sparkline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(area_color_);
  p.drawPolygon(area_);
  // The line goes over the area. Only the line is smoothed; the area keeps straight edges.
  smooth_path(path_, line_);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color_, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path_);
}

}  // namespace korvi::ui
