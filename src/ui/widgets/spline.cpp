/*
 * Turns a row of points into a smoothed path that starts and ends exactly on the outer points.
 */
#include "ui/widgets/spline.h"

namespace korvi::ui {

void smooth_path(QPainterPath& path, const QPolygonF& points) {
  path.clear();
  if (points.size() < 2) return;
  path.moveTo(points[0]);
  // Inner points are control points, so the curve bends towards them without passing through: four
  // points give curves ending at the midpoints of 1-2 and 2-3, then a straight line to the last.
  for (qsizetype i = 1; i + 1 < points.size(); ++i) path.quadTo(points[i], (points[i] + points[i + 1]) / 2.0);
  path.lineTo(points.back());
}

}  // namespace korvi::ui
