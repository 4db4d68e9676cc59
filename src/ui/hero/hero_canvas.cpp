#include "ui/hero/hero_canvas.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvi::ui::hero {

HeroCanvas::HeroCanvas(QWidget* parent, QFont label_font, HeroPainter::ImageRenderer renderer)
    : QWidget(parent), painter_(std::move(label_font), std::move(renderer)) {
  setObjectName("hero_canvas");
  setFixedSize(HERO_W, HERO_H);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the glow covers every pixel
}

void HeroCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  painter_.paint(p, model_);
}

void HeroCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The glow covers the whole canvas, so a click anywhere counts as a click on the button.
  model_.spawn_ripple();
  update();
  if (on_click_) on_click_();
}

}  // namespace korvi::ui::hero
