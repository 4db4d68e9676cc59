/*
 * Changes one widget through whichever interface its run-time type offers: an option left unset
 * keeps that property as it is, and an option the type has no use for is ignored.
 */
#include "ui/shell/set_widget.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "ui/widgets/label_style.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

void set_widget(QWidget* widget, const WidgetOptions& o) {
  if (!widget) return;
  auto* label = qobject_cast<QLabel*>(widget);
  if (o.text) {
    if (label) {
      label->setText(*o.text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(*o.text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setText(*o.text);
    }
  }
  if (o.text_color) {
    if (label) {
      set_text_color(label, *o.text_color);
    } else {
      // The palette is copied, changed and set back, so its other roles keep their values. Both
      // roles are written because buttons take their caption colour from ButtonText and line edits
      // take theirs from Text.
      QPalette pal = widget->palette();
      pal.setColor(QPalette::ButtonText, *o.text_color);
      pal.setColor(QPalette::Text, *o.text_color);
      widget->setPalette(pal);
    }
  }
  if (auto* frame = dynamic_cast<RoundedFrame*>(widget)) {
    if (o.fill) frame->set_fill(*o.fill);
    if (o.border) frame->set_border(*o.border);
  }
  if (auto* bar = dynamic_cast<ThinProgressBar*>(widget)) {
    if (o.fill) bar->set_fill(*o.fill);
    if (o.value) bar->set_value(*o.value);
  }
  if (auto* toggle = dynamic_cast<ToggleSwitch*>(widget); toggle && o.checked)
    toggle->set_checked(*o.checked);
  if (o.enabled) widget->setEnabled(*o.enabled);
  if (o.visible) widget->setVisible(*o.visible);
}

}  // namespace korvi::ui
