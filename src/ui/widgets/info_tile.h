#pragma once
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>

namespace korvi::ui {

// A caption above a value, both left-aligned, on a transparent background. Same set() rule as
// StatChip.
class InfoTile : public QWidget {
 public:
  InfoTile(QWidget* parent, const QString& caption, const QString& initial = QStringLiteral("—"));
  void set(const QString& text, std::optional<std::string_view> color = std::nullopt);
  QString text() const { return text_; }
  QLabel* value_label() const { return value_; }

 private:
  QLabel* caption_;
  QLabel* value_;
  QString text_;
};

}  // namespace korvi::ui
