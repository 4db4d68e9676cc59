#include "ui/harness/offscreen.h"

#include <cstdlib>
#include <string>

namespace korvi::ui::testing {

void use_offscreen_screen(const char* config_file) {
  const std::string platform = std::string("offscreen:configfile=") + config_file;
  ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  // grab() sizes follow the scale factor: pin it.
  ::setenv("QT_SCALE_FACTOR", "1", 1);
  ::unsetenv("QT_SCREEN_SCALE_FACTORS");
  ::unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

}  // namespace korvi::ui::testing
