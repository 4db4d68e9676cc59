#pragma once
// Puts Qt on the offscreen platform before QApplication: two 1920x1080 screens, the first (where
// windows open) at pixel ratio 1, the second at 2; no global scale factor.
namespace korvi::ui::testing {
void use_offscreen_screen(const char* config_file);
}
