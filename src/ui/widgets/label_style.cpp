#include "ui/widgets/label_style.h"

#include <QPalette>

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
  if (pal.color(QPalette::WindowText) == color) return;
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

QColor text_color(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

}  // namespace korvi::ui
