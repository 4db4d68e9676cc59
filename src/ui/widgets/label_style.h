#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace korvi::ui {

// A label in one font and colour, transparent over its parent.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color);
void set_text_color(QLabel* label, const QColor& color);
QColor text_color(const QLabel* label);

}  // namespace korvi::ui
