#pragma once
// The hero canvas: shows a HeroModel. It owns no timers and calls no engine: the window's frame
// clock advances the model, and a click anywhere starts a ripple and hands over to on_click.
#include <QWidget>
#include <functional>

#include "ui/hero/hero_model.h"
#include "ui/hero/hero_painter.h"

namespace korvi::ui::hero {

class HeroCanvas : public QWidget {
 public:
  explicit HeroCanvas(QWidget* parent, QFont label_font,
                      HeroPainter::ImageRenderer renderer = render_glow_image);

  HeroModel& model() { return model_; }
  const HeroModel& model() const { return model_; }
  const HeroPainter& painter() const { return painter_; }
  void set_on_click(std::function<void()> on_click) { on_click_ = std::move(on_click); }
  // Takes the largest size up to HERO_W x HERO_H that fits `room`, keeping the proportions; the
  // drawing is scaled with it, so nothing is cut off in a small window.
  void fit(QSize room);
  double scale() const { return width() / double(HERO_W); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  HeroModel model_;
  HeroPainter painter_;
  std::function<void()> on_click_;
};

}  // namespace korvi::ui::hero
