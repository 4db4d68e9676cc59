#include "ui/hero/hero_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace korvi::ui::hero {

HeroCanvas::HeroCanvas(QWidget* parent, QFont label_font, HeroPainter::ImageRenderer renderer)
    : QWidget(parent), painter_(std::move(label_font), std::move(renderer)) {
  setObjectName("hero_canvas");
  setFixedSize(HERO_W, HERO_H);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the glow covers every pixel
}

void HeroCanvas::fit(QSize room) {
  // Below half size the button's label would be unreadable; the window's minimum never asks that.
  const double s =
      std::clamp(std::min(room.width() / double(HERO_W), room.height() / double(HERO_H)), 0.5, 1.0);
  const QSize size(qRound(HERO_W * s), qRound(HERO_H * s));
  if (size != this->size()) setFixedSize(size);
}

void HeroCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (width() != HERO_W || height() != HERO_H) p.scale(width() / double(HERO_W), height() / double(HERO_H));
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
