#pragma once
#include <QIcon>
#include <QPixmap>
#include <optional>

namespace korvi::ui {

// logo.png from the resource folder as an RGBA image of size x size pixels; absent when the file
// is missing or cannot be read (nothing is logged).
std::optional<QPixmap> load_logo_image(int size = 36);

// logo.ico from the resource folder; absent when it is missing or unreadable.
std::optional<QIcon> load_window_icon();

}  // namespace korvi::ui
