/*
 * Lays out rates over the widget's current size and paints them as a smoothed line with a filled
 * polygon over it. set_values() and a resize both go through layout_points(), which rebuilds the
 * points from the kept values; paintEvent() only reads those points and smooths the line.
 */
#include "ui/widgets/speed_graph.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "ui/style/palette.h"
#include "ui/widgets/spline.h"

namespace korvi::ui {

SpeedGraph::SpeedGraph(QWidget* parent) : QWidget(parent) {
  setMinimumSize(120, 40);
  setFixedHeight(BASE_H);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, col(P.card));
  setPalette(pal);
  resize(BASE_W, BASE_H);
  line_ = {QPointF(0, BASE_H), QPointF(BASE_W, BASE_H)};
  fill_ = line_;
}

void SpeedGraph::set_values(std::span<const double> values) {
  values_.assign(values.begin(), values.end());
  layout_points();
  update();
}

void SpeedGraph::layout_points() {
  // Counts layouts, not paint events: a repaint without new values or a new size leaves it
  // unchanged.
  ++redraws_;
  // The floors match the minimum size set in the constructor.
  const double w = std::max(120, width());
  const double h = std::max(40, height());
  if (values_.empty()) values_.push_back(0.0);
  // With one rate of 512 the peak stays 1024, so at height 150 its y is 150 - 0.5 * 140 - 5 = 75,
  // the middle of the graph.
  const double peak = std::max(1024.0, *std::max_element(values_.begin(), values_.end()));
  const double step = w / static_cast<double>(std::max<std::size_t>(1, values_.size() - 1));
  line_.resize(static_cast<qsizetype>(values_.size()));
  for (std::size_t i = 0; i < values_.size(); ++i)
    line_[static_cast<qsizetype>(i)] =
        QPointF(static_cast<double>(i) * step, h - values_[i] / peak * (h - 10) - 5);
  // The bottom corners on both sides close the polygon under the line.
  fill_.resize(line_.size() + 2);
  fill_[0] = QPointF(0, h);
  std::copy(line_.begin(), line_.end(), fill_.begin() + 1);
  fill_[fill_.size() - 1] = QPointF(w, h);
}

void SpeedGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->oldSize().width() != event->size().width() ||
      event->oldSize().height() != event->size().height())
    layout_points();
}

void SpeedGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The line first, the fill over it.
  smooth_path(path_, line_);
  p.setPen(QPen(col(P.accent), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path_);
  p.setPen(Qt::NoPen);
  p.setBrush(col("#0E2A33"));
  p.drawPolygon(fill_);
}

}  // namespace korvi::ui
