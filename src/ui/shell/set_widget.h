#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace korvi::ui {

// Named changes for one widget. Colours come from the palette: tone_color() for what a text
// means, col(P.<role>) for a look.
struct WidgetOptions {
  std::optional<QString> text = std::nullopt;
  std::optional<QColor> text_color = std::nullopt;
  std::optional<QColor> fill = std::nullopt;
  std::optional<QColor> border = std::nullopt;
  std::optional<bool> enabled = std::nullopt;
  std::optional<bool> visible = std::nullopt;
  std::optional<bool> checked = std::nullopt;  // a ToggleSwitch
  std::optional<double> value = std::nullopt;  // a ThinProgressBar, 0..1
};

// Applies the options the widget understands; a widget that is gone (a null QPointer) is
// skipped silently, so results that arrive after a page was torn down are dropped.
void set_widget(QWidget* widget, const WidgetOptions& options);

}  // namespace korvi::ui
