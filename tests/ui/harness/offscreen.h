#pragma once
// Puts Qt on the offscreen platform with one 1920x1080 screen at scale 1, before QApplication.
namespace korvi::ui::testing {
void use_offscreen_screen(const char* config_file);
}
