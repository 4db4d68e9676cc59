#pragma once
#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <QWidget>
#include <span>
#include <string_view>

namespace korvi::ui {

// A small speed graph: a filled area under a smoothed line. Both keep their point storage for
// the widget's life; a redraw moves points and builds no new items.
class Sparkline : public QWidget {
 public:
  Sparkline(QWidget* parent, int width, int height, std::string_view color);

  // Rates in bytes per second, oldest first.
  void update_values(std::span<const double> values);
  const QPolygonF& line_points() const { return line_; }
  const QPolygonF& area_points() const { return area_; }
  QColor line_color() const { return color_; }
  QColor area_color() const { return area_color_; }
  QSize sizeHint() const override { return {width_, height_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The graph follows its card's width so a narrow window does not grow past its minimum.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layout_points();

  int width_;
  int height_;
  QColor color_;
  QColor area_color_;
  std::vector<double> values_;
  QPolygonF line_;
  QPolygonF area_;
  QPainterPath path_;
};

}  // namespace korvi::ui
