#pragma once
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

namespace korvi::ui {

// Named changes for one widget. Colours are palette keys or "#RRGGBB".
struct WidgetOptions {
  std::optional<QString> text = std::nullopt;
  std::optional<std::string> text_color = std::nullopt;
  std::optional<std::string> fill = std::nullopt;
  std::optional<std::string> border = std::nullopt;
  std::optional<bool> enabled = std::nullopt;
  std::optional<bool> visible = std::nullopt;
  std::optional<bool> checked = std::nullopt;  // a ToggleSwitch
  std::optional<double> value = std::nullopt;  // a ThinProgressBar, 0..1
};

// Applies the options the widget understands; a widget that is gone (a null QPointer) is
// skipped silently, so results that arrive after a page was torn down are dropped.
void set_widget(QWidget* widget, const WidgetOptions& options);

}  // namespace korvi::ui
