#pragma once
#include <QString>

class QApplication;

namespace korvi::ui {

// The toolkit's dark look before the first window: Fusion with a dark palette whose highlight is
// blue, so a widget the program does not colour itself still looks dark; then the stylesheet.
void apply_dark_theme(QApplication& app);

// The keyboard focus of a field with a style sheet of its own (which hides the application's
// rule): its border in the accent.
QString focus_border_rule(const QString& selector);

// The application stylesheet, generated from the palette.
QString app_stylesheet();

}  // namespace korvi::ui
