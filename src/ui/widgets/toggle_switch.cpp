/*
 * Paints a two-state switch and turns clicks and the Space key into flips. Both inputs end in
 * flip(), which changes the state, asks for a repaint and then calls the callback, while
 * set_checked() stops at the repaint.
 */
#include "ui/widgets/toggle_switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/style/palette.h"

namespace korvi::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent, bool checked)
    : QWidget(parent), checked_(checked), on_(col(P.accent)), off_(col(P.surface2)), knob_(col(P.text)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void ToggleSwitch::set_checked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  update();
}

void ToggleSwitch::set_colors(const QColor& on, const QColor& off, const QColor& knob) {
  on_ = on;
  off_ = off;
  knob_ = knob;
  update();
}

void ToggleSwitch::flip() {
  checked_ = !checked_;
  update();
  // Called last, so checked() already gives the new value inside the callback.
  if (on_toggled_) on_toggled_(checked_);
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the switch and released outside it does not count.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  flip();
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is left out, so a held Space flips once.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    flip();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
  // The focus ring is part of the painting, so a focus change needs a repaint.
  update();
  QWidget::focusInEvent(event);
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double r = track.height() / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(checked_ ? on_ : off_);
  p.drawRoundedRect(track, r, r);
  const double knob = track.height() - 6;
  // At 44 x 22 the track is 42 x 20 and starts at 1, so the knob is 14 wide; its left edge is at 1
  // + 3 = 4 when off and at 43 - 3 - 14 = 26 when on.
  const double x = checked_ ? track.right() - 3 - knob : track.left() + 3;
  p.setBrush(knob_);
  p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
  if (hasFocus()) {
    // The ring in the accent, or white where the accent is the track's own colour.
    const QColor accent = col(P.accent);
    p.setPen(QPen(checked_ && on_ == accent ? col(P.text) : accent, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
  }
}

}  // namespace korvi::ui
