#pragma once
#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <QWidget>
#include <span>
#include <vector>

namespace korvi::ui {

// The statistics page's speed graph: a smoothed accent line with a dark fill drawn over it. The
// point storage lives as long as the widget; a redraw only moves points. Values below 1 KB/s
// never fill the graph (the peak is at least 1024).
class SpeedGraph : public QWidget {
 public:
  static constexpr int BASE_W = 380;
  static constexpr int BASE_H = 150;

  explicit SpeedGraph(QWidget* parent);

  // Rates in bytes per second, oldest first; laid out on the current size.
  void set_values(std::span<const double> values);
  const QPolygonF& line_points() const { return line_; }
  const QPolygonF& fill_points() const { return fill_; }
  int redraws() const { return redraws_; }
  QSize sizeHint() const override { return {BASE_W, BASE_H}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layout_points();

  std::vector<double> values_;
  QPolygonF line_;
  QPolygonF fill_;
  QPainterPath path_;
  int redraws_ = 0;
};

}  // namespace korvi::ui
