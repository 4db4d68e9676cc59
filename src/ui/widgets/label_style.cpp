/*
 * Creates labels, colours them through their palette, and updates a shown value only when its text
 * differs or a colour is given.
 */
#include "ui/widgets/label_style.h"

#include <QPalette>

#include "ui/style/palette.h"

namespace korvi::ui {

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setAttribute(Qt::WA_TranslucentBackground);
  set_text_color(label, color);
  return label;
}

void set_text_color(QLabel* label, const QColor& color) {
  QPalette pal = label->palette();
  // An equal colour returns before setPalette(), so it causes no repaint.
  if (pal.color(QPalette::WindowText) == color) return;
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

QColor text_color(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

void set_remembered(QLabel* label, QString& remembered, const QString& text,
                    std::optional<std::string_view> color) {
  const bool coloured = color && !color->empty();
  if (text == remembered && !coloured) return;
  remembered = text;
  // The text can still be the same here, when the call got this far because of its colour; then
  // only the palette changes.
  if (label->text() != text) label->setText(text);
  if (coloured) set_text_color(label, resolve_color(*color));
}

}  // namespace korvi::ui
