#pragma once
#include <QLabel>
#include <QString>

#include "app/tone.h"
#include "service/ui_timers.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

inline constexpr int TOAST_DEFAULT_MS = 2600;

// Texts longer than 46 characters keep their first 44 (trailing spaces dropped) and "…".
QString toast_text(const QString& text);

// The one notification frame, reused by every toast. It slides in from above the top edge,
// stays, and slides out; a newer toast takes over at once (each step checks its token).
class Toast : public RoundedFrame {
 public:
  Toast(QWidget* window, service::UiTimers& timers);

  // The text and the border take the tone's colour; a plain toast has the neutral border.
  void show_toast(const QString& text, app::Tone tone, int duration_ms);
  int token() const { return token_; }
  QLabel* label() const { return label_; }

  // Where the frame's top sits at slide-in step s (0..7) and hide step i (0..6), as fractions of
  // the window's height.
  static double slide_in_at(int step);
  static double hide_at(int step);

 private:
  void slide_in(int token, int step);
  void hide_step(int token, int step);
  void place(double fraction);

  service::UiTimers& timers_;
  QLabel* label_;
  int token_ = 0;
};

}  // namespace korvi::ui
