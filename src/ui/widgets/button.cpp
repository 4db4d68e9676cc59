/*
 * Creates push buttons and styles them from a ButtonLook by generating a stylesheet for each
 * button. make_button applies the first look through set_button_look, which can be called again
 * later to switch to another.
 */
#include "ui/widgets/button.h"

#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

// Produces text a stylesheet accepts: a role key becomes its hex value, an empty key becomes
// transparent, and an unknown key gets resolve_color's fallback, the text colour.
QString css_color(const std::string& key) {
  if (key.empty() || key == "transparent") return QStringLiteral("transparent");
  return resolve_color(key).name(QColor::HexRgb);
}

}  // namespace

void set_button_look(QPushButton* button, const ButtonLook& look) {
  if (!button) return;
  button->setFont(look.font);
  // Zero skips the call, so a size fixed by an earlier look stays in force.
  if (look.height > 0) button->setFixedHeight(look.height);
  if (look.width > 0) button->setFixedWidth(look.width);
  const QString border = look.border.empty() ? QStringLiteral("none")
                                             : QStringLiteral("1px solid %1").arg(css_color(look.border));
  // Disabled buttons keep their look: the pages say what a busy button shows by its text.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                     " padding: 0px 10px; }"
                     "QPushButton:hover { background: %5; }"
                     "QPushButton:disabled { background: %1; color: %2; }")
          .arg(css_color(look.fill), css_color(look.text), border)
          .arg(look.radius)
          .arg(css_color(look.hover)));
}

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look,
                         std::function<void()> on_click) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  set_button_look(button, look);
  // Passing the button as context ties the connection to its lifetime.
  if (on_click) QObject::connect(button, &QPushButton::clicked, button, [fn = std::move(on_click)] { fn(); });
  return button;
}

}  // namespace korvi::ui
