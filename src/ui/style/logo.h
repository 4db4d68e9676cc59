#pragma once
#include <QIcon>
#include <QPixmap>
#include <memory>
#include <optional>

class QSvgRenderer;
class QWidget;

namespace korvi::ui {

// logo.png from the resource folder as an RGBA image of size x size pixels; absent when the file
// is missing or cannot be read (nothing is logged).
std::optional<QPixmap> load_logo_image(int size = 36);

// logo.svg from the resource folder, drawn at whatever size and pixel ratio it is painted in;
// absent when the file is missing or not a valid picture.
std::shared_ptr<QSvgRenderer> load_logo_svg();

// The logo as a widget of size x size: the SVG, sharp at any screen scale; else logo.png; else
// absent (the caller draws its own stand-in).
QWidget* make_logo_mark(QWidget* parent, int size);

// logo.ico from the resource folder; absent when it is missing or unreadable.
std::optional<QIcon> load_window_icon();

}  // namespace korvi::ui
