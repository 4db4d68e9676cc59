/*
 * Draws one frame of the hero area by walking the model's draw list and turning each item into
 * QPainter calls, so the list's order is the stacking order. The constructor prepares the
 * background glow as an image, or as coloured cells when that fails, and paint_glow picks
 * whichever is there. Label text goes through fitted(), which settles size and height once per
 * text, so the drawing and the label_font and label_box queries agree.
 */
#include "ui/hero/hero_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/log.h"
#include "ui/hero/hero_colors.h"

namespace korvi::ui::hero {

using app::log_line;

namespace {

// Skips the leading '#', then reads up to six hex digits; c | 0x20 folds letters to lower case, so
// 'F' gives 'f' - 'a' + 10 = 15. The digits are not checked, so callers must pass valid hex. The
// result is opaque.
QColor qcolor(std::string_view hex) {
  unsigned v = 0;
  for (std::size_t i = 1; i < hex.size() && i < 7; ++i) {
    const char c = hex[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return QColor::fromRgb(static_cast<QRgb>(v));
}

QRectF around(double cx, double cy, double r) {
  return {cx - r, cy - r, 2 * r, 2 * r};
}

void arc(QPainter& p, double r, Arc a, const QPen& pen) {
  p.setPen(pen);
  p.drawArc(around(CX, CY, r), static_cast<int>(a.start * 16), static_cast<int>(a.extent * 16));
}

QPen stroke(std::string_view color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
  QPen pen(qcolor(color), width);
  pen.setCapStyle(cap);
  return pen;
}

void disc(QPainter& p, double x, double y, double r, std::string_view color) {
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(color));
  p.drawEllipse(around(x, y, r));
}

// A closed polygon smoothed the classic canvas way: quadratic curves through the edge midpoints,
// with the corners as control points.
QPainterPath smoothed(const std::array<Point, 12>& pts) {
  auto mid = [&](std::size_t a, std::size_t b) {
    return QPointF((pts[a].x + pts[b].x) / 2, (pts[a].y + pts[b].y) / 2);
  };
  // Starts at the midpoint before corner 0, which is where the last curve (i = 11, wrapping to 0)
  // ends, so the outline closes without a straight piece.
  QPainterPath path(mid(pts.size() - 1, 0));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    path.quadTo(QPointF(pts[i].x, pts[i].y), mid(i, (i + 1) % pts.size()));
  }
  path.closeSubpath();
  return path;
}

}  // namespace

QImage render_glow_image(int width, int height) {
  const auto half = glow_half_image(width, height);
  QImage small(width / 2, height / 2, QImage::Format_RGB888);
  if (small.isNull()) throw std::runtime_error("нет памяти под изображение");
  const int row = (width / 2) * 3;
  // QImage pads its lines to a multiple of four bytes while the source rows are packed, so rows
  // are copied one by one: 101 pixels take 303 bytes in the source but 304 in the image.
  for (int y = 0; y < height / 2; ++y) {
    std::copy_n(half.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(row), row,
                small.scanLine(y));
  }
  QImage full = small.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
  if (full.isNull()) throw std::runtime_error("изображение не масштабируется");
  return full;
}

HeroPainter::HeroPainter(QFont label_font, ImageRenderer renderer) : label_font_(std::move(label_font)) {
  try {
    glow_ = renderer(HERO_W, HERO_H);
    // A null image joins the path of a thrown error. An empty renderer lands there too, since
    // calling it throws std::bad_function_call.
    if (glow_.isNull()) throw std::runtime_error("пустое изображение");
  } catch (const std::exception& e) {
    glow_ = QImage();
    log_line(std::string("Градиент картинкой не построился: ") + e.what());
    cells_ = glow_cells(HERO_W, HERO_H);
  }
}

namespace {
constexpr double LABEL_Y = CY + 41;         // centre line of the label
constexpr double LABEL_Y_RAISED = CY + 37;  // nearer the centre, where the face is wider
constexpr double LABEL_ROOM = FACE_R - 1;   // the inner edge of the 2-px outline
constexpr double LABEL_MIN_PT = 6.0;

// Where drawText centred on the line `y` puts the ink of the text.
QRectF centred_box(const QFont& font, const QString& text, double y) {
  const QFontMetricsF m(font);
  // A text line centred on y has its top at y - height / 2, and the baseline lies one ascent below
  // that: y 100, height 20 and ascent 16 give 106. tightBoundingRect is relative to that baseline.
  const double baseline = y - m.height() / 2 + m.ascent();
  return m.tightBoundingRect(text).translated(CX - m.horizontalAdvance(text) / 2, baseline);
}

// A circle is convex, so when the four corners are inside it the whole box is.
bool inside_face(const QRectF& box) {
  for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    if (std::hypot(corner.x() - CX, corner.y() - CY) > LABEL_ROOM) return false;
  }
  return true;
}
}  // namespace

// The cache is keyed by text alone, which holds because label_font_ is set only in the
// constructor.
HeroPainter::FittedLabel HeroPainter::fitted(const QString& text) const {
  auto it = fitted_.find(text);
  if (it != fitted_.end()) return it->second;
  // The designed size and place when the text fits there; else a little higher, and smaller
  // until it fits.
  FittedLabel fit{label_font_, LABEL_Y};
  if (!inside_face(centred_box(fit.font, text, fit.y))) {
    fit.y = LABEL_Y_RAISED;
    double points = fit.font.pointSizeF();
    // Stops at the first size that fits, or once the size is 6 pt or less, even if the text is
    // still too wide. A font sized in pixels reports -1 points and skips the loop.
    while (points > LABEL_MIN_PT && !inside_face(centred_box(fit.font, text, fit.y))) {
      points -= 0.5;
      fit.font.setPointSizeF(points);
    }
  }
  fitted_.emplace(text, fit);
  return fit;
}

QFont HeroPainter::label_font(const QString& text) const {
  return fitted(text).font;
}

QRectF HeroPainter::label_box(const QString& text) const {
  const FittedLabel fit = fitted(text);
  return centred_box(fit.font, text, fit.y);
}

void HeroPainter::paint_glow(QPainter& p) const {
  if (!glow_.isNull()) {
    p.drawImage(0, 0, glow_);
    return;
  }
  p.setPen(Qt::NoPen);
  for (const auto& c : cells_) p.fillRect(c.x, c.y, 11, 11, qcolor(c.color));
}

// Each case sets the pen, brush or font it depends on, because the previous item leaves its own
// behind. Nothing is restored at the end, so the caller must save the painter's state if it needs
// it.
void HeroPainter::paint(QPainter& p, const HeroModel& m) const {
  const Look& look = m.look();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const DrawItem& item : m.draw_list()) {
    switch (item.layer) {
      case Layer::glow:
        paint_glow(p);
        break;
      case Layer::speck: {
        const auto& s = m.specks()[item.index];
        disc(p, s.x, s.y, s.size, s.color);
        break;
      }
      case Layer::spark: {
        const auto& s = m.sparks()[item.index];
        disc(p, s.x, s.y, HeroModel::spark_radius(s), HeroModel::spark_fill(s));
        break;
      }
      case Layer::heart: {
        const auto& h = m.hearts()[item.index];
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(h.color));
        p.drawPath(smoothed(HeroModel::heart_outline(h)));
        break;
      }
      case Layer::segments:
        for (int i = 0; i < SEGMENTS; ++i)
          arc(p, RING_R, HeroModel::segment(i), stroke(m.segment_color(i), 5));
        break;
      case Layer::highlight:
        arc(p, RING_R, m.highlight(), stroke(look.highlight, 5));
        break;
      case Layer::dash: {
        QPen pen = stroke(C.border2, 2);
        pen.setDashPattern({1.0, 4.0});  // 2 px on, 8 px off at width 2
        arc(p, DASH_R, m.dash(), pen);
        break;
      }
      case Layer::progress:
        arc(p, RING_R, m.progress(), stroke(C.yellow, 6));
        break;
      case Layer::ripple: {
        const auto& r = m.ripples()[item.index];
        // drawEllipse fills with the current brush, which a disc or heart drawn earlier may have
        // left set.
        p.setBrush(Qt::NoBrush);
        p.setPen(stroke(m.ripple_outline(r), 2));
        p.drawEllipse(around(CX, CY, r.radius));
        break;
      }
      case Layer::face:
        p.setBrush(qcolor(look.face_fill));
        p.setPen(stroke(look.face_outline, 2));
        p.drawEllipse(around(CX, CY, FACE_R));
        break;
      case Layer::icon:
        // Open at twelve o'clock, with the stroke of the power symbol through the gap.
        arc(p, ICON_R, {118, 304}, stroke(look.icon, 5));
        // The arc above runs from 118 to 422 degrees, that is 62, leaving a 56-degree gap centred
        // on 90. It keeps flat ends; only this line is rounded.
        p.setPen(stroke(look.icon, 5, Qt::RoundCap));
        p.drawLine(QPointF(CX, CY - 35), QPointF(CX, CY - 8));
        break;
      case Layer::label: {
        const QString text = QString::fromStdString(look.label);
        p.setPen(qcolor(look.label_color));
        const FittedLabel fit = fitted(text);
        p.setFont(fit.font);
        // The rectangle is centred on (CX, fit.y), the same point centred_box measures from; move
        // one and the other must follow.
        p.drawText(QRectF(CX - 100, fit.y - 15, 200, 30), Qt::AlignCenter, text);
        break;
      }
    }
  }
}

}  // namespace korvi::ui::hero
