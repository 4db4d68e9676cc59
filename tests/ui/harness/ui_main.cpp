// main() of the window tests: a QApplication on the offscreen screen, the program's dark look and
// Russian toolkit texts, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/harness/offscreen.h"
#include "ui/shell/translations.h"
#include "ui/style/theme.h"

int main(int argc, char** argv) {
  korvi::ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  korvi::ui::apply_dark_theme(app);
  korvi::ui::install_toolkit_translations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
