#pragma once
#include <QColor>
#include <functional>

namespace korvi::ui {

class RoundedFrame;

// The hover highlight of cards and sidebar items: the hover fill while the pointer is over the
// card or any of its children, the normal fill after. `normal` is asked at each leave, so it can
// depend on state at that moment (the active page's item returns to its own colour).
void attach_hover(RoundedFrame* card, std::function<QColor()> normal, QColor hover);

}  // namespace korvi::ui
