#pragma once
#include <QLabel>
#include <QString>
#include <optional>

#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

// A compact tile: a value above a caption. It remembers the text it shows last, so the tick can
// set it every second without repainting an unchanged value.
class StatChip : public RoundedFrame {
 public:
  StatChip(QWidget* parent, const QString& label, const QString& initial = QStringLiteral("—"));
  // The same text without a colour does nothing; a colour (palette key or "#RRGGBB") repaints
  // the value, and no colour keeps the value's colour as it was.
  void set(const QString& text, std::optional<std::string_view> color = std::nullopt);
  QString text() const { return text_; }
  QLabel* value_label() const { return value_; }

 private:
  QLabel* value_;
  QLabel* caption_;
  QString text_;
};

}  // namespace korvi::ui
