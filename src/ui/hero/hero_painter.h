#pragma once
// Draws a HeroModel with QPainter. The glow is rendered once into an image; frames only draw the
// live items over it.
#include <QFont>
#include <QImage>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/hero/hero_glow.h"
#include "ui/hero/hero_model.h"

class QPainter;

namespace korvi::ui::hero {

// The half-size per-pixel glow scaled to full size with bilinear filtering. Throws on failure.
QImage render_glow_image(int width, int height);

class HeroPainter {
 public:
  using ImageRenderer = std::function<QImage(int width, int height)>;
  // A renderer that throws or returns a null image falls back to the cell glow, with a log line.
  explicit HeroPainter(QFont label_font, ImageRenderer renderer = render_glow_image);

  void paint(QPainter& p, const HeroModel& model) const;
  bool uses_cells() const { return glow_.isNull(); }
  // The button's label in the largest size up to the given font's that keeps the whole text
  // inside the face's outline, and where it is drawn.
  QFont label_font(const QString& text) const;
  QRectF label_box(const QString& text) const;
  const QImage& glow_image() const { return glow_; }

 private:
  void paint_glow(QPainter& p) const;

  struct FittedLabel {
    QFont font;
    double y;  // centre line
  };
  FittedLabel fitted(const QString& text) const;

  QFont label_font_;
  mutable std::map<QString, FittedLabel> fitted_;  // the few label texts, each measured once
  QImage glow_;
  std::vector<GlowCell> cells_;
};

}  // namespace korvi::ui::hero
