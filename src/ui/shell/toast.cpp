/*
 * Shows short notifications in a single child frame that is moved by chains of one-shot timers.
 * show_toast() raises the token, starts the slide-in at once and schedules the slide-out. Each
 * step places the frame and arms the next one with the same token, so chains of an earlier toast
 * end at their next step.
 */
#include "ui/shell/toast.h"

#include <QHBoxLayout>
#include <cmath>
#include <exception>

#include "app/log.h"
#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"

namespace korvi::ui {

using app::log_line;

QString toast_text(const QString& text) {
  // Characters, not UTF-16 units: an emoji counts once.
  const QList<uint> chars = text.toUcs4();
  // The limit and the cut differ: 46 characters stay whole, while 47 become 44 plus the ellipsis,
  // 45 in all.
  if (chars.size() <= 46) return text;
  QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 44);
  while (cut.endsWith(QLatin1Char(' '))) cut.chop(1);
  return cut + QStringLiteral("…");
}

Toast::Toast(QWidget* window, service::UiTimers& timers)
    : RoundedFrame(window, col(P.surface), 12, col(P.border2)), timers_(timers) {
  setObjectName(QStringLiteral("toast"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 10, 18, 10);
  label_ = make_label(this, {}, sans(12, Weight::bold), col(P.text));
  label_->setObjectName(QStringLiteral("toast_label"));
  row->addWidget(label_);
  hide();
}

// Cubic ease-out, fast first and slow at the end: step 0 gives -0.05, step 1 about 0.004 and step
// 7 gives 0.095.
double Toast::slide_in_at(int step) {
  const double e = 1.0 - std::pow(1.0 - step / 7.0, 3);
  return -0.05 + 0.145 * e;
}

// Starts at 0.095, where the slide-in ends, so the frame does not jump. It then speeds up: step 3
// gives about 0.059 and step 6 gives -0.05.
double Toast::hide_at(int step) {
  return 0.095 - 0.145 * std::pow(step / 6.0, 2);
}

void Toast::show_toast(const QString& text, app::Tone tone, int duration_ms) {
  try {
    const int token = ++token_;
    label_->setText(toast_text(text));
    set_text_color(label_, tone_color(tone));
    set_border(tone == app::Tone::plain ? col(P.border2) : tone_color(tone));
    // The new text changes the width, and place() centres by width, so the size must be settled
    // before the first step.
    adjustSize();
    raise();
    show();
    slide_in(token, 0);
    // The duration counts from the start of the slide-in, whose seven 16 ms waits are part of it.
    timers_.after(duration_ms, [this, token] { hide_step(token, 0); });
  } catch (const std::exception& e) {
    log_line(std::string("Toast error: ") + e.what());
  }
}

void Toast::place(double fraction) {
  const QWidget* window = parentWidget();
  move(window->width() / 2 - width() / 2, static_cast<int>(window->height() * fraction));
}

void Toast::slide_in(int token, int step) {
  if (token != token_) return;
  place(slide_in_at(step));
  if (step < 7) timers_.after(16, [this, token, step] { slide_in(token, step + 1); });
}

void Toast::hide_step(int token, int step) {
  if (token != token_) return;
  place(hide_at(step));
  if (step < 6) {
    timers_.after(14, [this, token, step] { hide_step(token, step + 1); });
  } else {
    hide();
  }
}

}  // namespace korvi::ui
