// main() of the window tests: a QApplication on the offscreen screen, the program's dark look,
// then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/harness/offscreen.h"
#include "ui/style/theme.h"

int main(int argc, char** argv) {
  korvi::ui::testing::use_offscreen_screen(KORVI_UI_OFFSCREEN_CONFIG);
  QApplication app(argc, argv);
  korvi::ui::apply_dark_theme(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
