#pragma once
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

namespace korvi::ui {

// Named changes for one widget. Colours are palette keys or "#RRGGBB".
struct WidgetOptions {
  std::optional<QString> text;
  std::optional<std::string> text_color;
  std::optional<std::string> fill;
  std::optional<std::string> border;
  std::optional<bool> enabled;
  std::optional<bool> visible;
  std::optional<bool> checked;  // a ToggleSwitch
  std::optional<double> value;  // a ThinProgressBar, 0..1
};

// Applies the options the widget understands; a widget that is gone (a null QPointer) is
// skipped silently, so results that arrive after a page was torn down are dropped.
void set_widget(QWidget* widget, const WidgetOptions& options);

}  // namespace korvi::ui
