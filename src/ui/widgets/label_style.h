#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <optional>
#include <string_view>

namespace korvi::ui {

// A label in one font and colour, transparent over its parent.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color);
void set_text_color(QLabel* label, const QColor& color);
QColor text_color(const QLabel* label);

// The value rule of the chips and tiles: the same text without a colour does nothing; otherwise
// the text is remembered and shown, and a colour (palette key or "#RRGGBB"; empty counts as none)
// repaints the label.
void set_remembered(QLabel* label, QString& remembered, const QString& text,
                    std::optional<std::string_view> color);

}  // namespace korvi::ui
