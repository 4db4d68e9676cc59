#pragma once
#include <QString>

class QApplication;

namespace korvi::ui {

// The toolkit's dark look before the first window: Fusion with a dark palette whose highlight is
// blue, so a widget the program does not colour itself still looks dark; then the stylesheet.
void apply_dark_theme(QApplication& app);

// The application stylesheet, generated from the palette.
QString app_stylesheet();

}  // namespace korvi::ui
