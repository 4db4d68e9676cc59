/*
 * Builds QPushButtons whose whole look is a style sheet generated from a ButtonLook. make_button()
 * creates and wires the button, then hands it to set_button_look(), which can be called again
 * later to swap the look without touching the text or the click handler.
 */
#include "ui/widgets/button.h"

#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

// The empty key is caught first because resolve_color() would turn it into its fallback, the text
// colour.
QString css_color(const std::string& key) {
  if (key.empty() || key == "transparent") return QStringLiteral("transparent");
  return resolve_color(key).name(QColor::HexRgb);
}

}  // namespace

// The later rule wins where several match, so :pressed stands after :hover, as a held button is
// usually both. The arg() calls fill the lowest numbers left, so their order must follow %1 to
// %10.
void set_button_look(QPushButton* button, const ButtonLook& look) {
  if (!button) return;
  button->setFont(look.font);
  // Zero leaves the size alone, so a fixed size from an earlier look stays in force.
  if (look.height > 0) button->setFixedHeight(look.height);
  if (look.width > 0) button->setFixedWidth(look.width);
  const QString border = look.border.empty() ? QStringLiteral("none")
                                             : QStringLiteral("1px solid %1").arg(css_color(look.border));
  // Without a hover fill the pressed shade comes from the normal fill. darker(130) divides the
  // brightness by 1.3: a channel of 255 drops to about 196.
  const std::string& base = look.hover.empty() || look.hover == "transparent" ? look.fill : look.hover;
  const QString pressed = base.empty() || base == "transparent"
                              ? QStringLiteral("transparent")
                              : resolve_color(base).darker(130).name(QColor::HexRgb);
  // The focus ring in the accent, or in white on an accent fill, where the accent would vanish.
  const bool accent_fill = look.fill == "accent" || look.hover == "accent";
  // Held down: the hover fill, darker. Unavailable: muted, and no hover.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                     " padding: 0px 10px; }"
                     "QPushButton:hover { background: %5; }"
                     "QPushButton:pressed { background: %6; }"
                     "QPushButton:focus { border: 1px solid %7; }"
                     "QPushButton:disabled { background: %8; color: %9; border: 1px solid %10; }")
          .arg(css_color(look.fill), css_color(look.text), border)
          .arg(look.radius)
          .arg(css_color(look.hover), pressed, qstr(accent_fill ? P.text : P.accent), qstr(P.surface2),
               qstr(P.muted2))
          .arg(qstr(P.border)));
}

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look,
                         std::function<void()> on_click) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  // Reached by Tab, not taken by a click.
  button->setFocusPolicy(Qt::TabFocus);
  set_button_look(button, look);
  // An empty function is not connected, since calling it would throw. The lambda owns the callback
  // and goes with the button; anything captured by reference must live as long.
  if (on_click) QObject::connect(button, &QPushButton::clicked, button, [fn = std::move(on_click)] { fn(); });
  return button;
}

}  // namespace korvi::ui
