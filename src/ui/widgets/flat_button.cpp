/*
 * Paints rounded buttons by hand, without a style sheet. ButtonPaint holds resolved colours and
 * does the drawing; FlatButton keeps one, reads its own hover, press and focus state at paint time
 * and passes them in. Changes of look or state only schedule a repaint, so paintEvent() is the one
 * place where they meet.
 */
#include "ui/widgets/flat_button.h"

#include <QPainter>

#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

// Alpha 0 is the mark for "no colour" that the painting code tests for.
QColor color_of(std::string_view key) {
  if (key.empty() || key == "transparent") return Qt::transparent;
  return resolve_color(key);
}

}  // namespace

ButtonPaint ButtonPaint::from(std::string_view fill, std::string_view hover, std::string_view text,
                              std::string_view border, int radius) {
  return {color_of(fill), color_of(hover), color_of(text), color_of(border), radius};
}

ButtonPaint ButtonPaint::from(const ButtonState& look, int radius) {
  return from(look.fill, look.hover, look.text_color, look.border, radius);
}

QColor ButtonPaint::pressed_fill() const {
  const QColor base = hover.alpha() != 0 ? hover : fill;
  return base.alpha() != 0 ? base.darker(130) : base;
}

// Resolved colours are compared, so a fill given as "#FF2D55" counts as accent just like the key.
QColor ButtonPaint::focus_color() const {
  const QColor accent = resolve_color("accent");
  return fill == accent || hover == accent ? resolve_color("text") : accent;
}

void ButtonPaint::paint(QPainter& p, const QRect& rect, const QString& label, const QFont& font,
                        State state) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Pressed is tested before hovered, because both are usually true during a click.
  const QColor face = state.pressed ? pressed_fill() : state.hovered ? hover : fill;
  const bool bordered = border.alpha() != 0;
  if (face.alpha() != 0 || bordered) {
    p.setPen(bordered ? QPen(border, 1.0) : Qt::NoPen);
    p.setBrush(face.alpha() != 0 ? QBrush(face) : Qt::NoBrush);
    // A 1-px pen is centred on its path. The half-pixel inset puts the stroke exactly on the
    // outermost pixels instead of half outside the rectangle.
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
  // Drawn after the border and 2 px wide, so the ring covers it. The radius shrinks with the 1-px
  // inset to keep the corners concentric.
  if (state.focused) {
    p.setPen(QPen(focus_color(), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }
  p.setPen(text);
  p.setFont(font);
  p.drawText(rect, Qt::AlignCenter, label);
  p.restore();
}

FlatButton::FlatButton(QWidget* parent, const QString& text, int width, int height, int radius,
                       const QFont& font)
    : QAbstractButton(parent), size_(width, height) {
  // Only the radius is set here. The colours stay invalid until set_look() or set_colors(), so
  // call one of them before the button is shown.
  paint_.radius = radius;
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab, not taken by a click: a ring after every click would only distract.
  setFocusPolicy(Qt::TabFocus);
  // A width of 0 or less means the layout stretches the button; only the height is fixed then.
  if (width > 0) {
    setFixedSize(width, height);
  } else {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void FlatButton::set_look(const ButtonState& look) {
  setText(qstr(look.text));
  setEnabled(look.enabled);
  set_colors(look.fill, look.hover, look.text_color, look.border);
}

// The paint is rebuilt whole, so the old radius is handed back in. Keys are resolved at once and
// need not outlive the call.
void FlatButton::set_colors(std::string_view fill, std::string_view hover, std::string_view text_color,
                            std::string_view border) {
  paint_ = ButtonPaint::from(fill, hover, text_color, border, paint_.radius);
  update();
}

QSize FlatButton::sizeHint() const {
  return size_.width() > 0 ? size_ : QSize(100, size_.height());
}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A disabled button shows its plain fill: no hover, press or ring.
  const bool live = isEnabled();
  paint_.paint(p, rect(), text(), font(), {live && underMouse(), live && isDown(), live && hasFocus()});
}

void FlatButton::focusInEvent(QFocusEvent* event) {
  update();
  QAbstractButton::focusInEvent(event);
}

void FlatButton::focusOutEvent(QFocusEvent* event) {
  update();
  QAbstractButton::focusOutEvent(event);
}

// No hover flag is stored; the scheduled paint asks underMouse() itself.
void FlatButton::enterEvent(QEnterEvent* event) {
  update();
  QAbstractButton::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent* event) {
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace korvi::ui
