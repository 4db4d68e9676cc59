#pragma once
#include <QPainterPath>
#include <QPolygonF>

namespace korvi::ui {

// A quadratic spline through the midpoints of the points, the usual "smoothed line" of a canvas;
// the path's storage is reused between frames.
void smooth_path(QPainterPath& path, const QPolygonF& points);

}  // namespace korvi::ui
