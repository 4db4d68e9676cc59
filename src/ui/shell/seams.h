#pragma once
// The outside world as the pages see it, each replaceable by a test: the clipboard, the answer
// of the file dialog, the URL opener, the wall clock, the UI timers and desktop notifications.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "service/ui_timers.h"

class QWidget;

namespace korvi::ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void set_text(const QString& text) = 0;
  virtual QString text() = 0;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen file, or absent when the user cancelled.
  virtual std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool open(const QString& url) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch, as the session timer counts them.
  virtual double wall_seconds() = 0;
  // Milliseconds of a clock that never goes back (the splash's age).
  virtual double monotonic_ms() { return wall_seconds() * 1000.0; }
};

// A message on the desktop, outside the window.
class Notifier {
 public:
  enum class Urgency { info, warning };
  virtual ~Notifier() = default;
  virtual void notify(const QString& title, const QString& text, Urgency urgency) = 0;
};

struct Seams {
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<FileDialog> file_dialog;
  std::unique_ptr<UrlOpener> url_opener;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<service::UiTimers> timers;
  // Empty: the tray icon's messages, where there is a tray.
  std::unique_ptr<Notifier> notifier;
  // Whether the window starts behind the splash (tests of the shell leave it off).
  bool splash = false;

  // The real ones: the system clipboard, a file dialog, the desktop's URL handler, the system
  // clock, timers of the event loop.
  static Seams real();
};

}  // namespace korvi::ui
