#pragma once
// The real window on a FakeEngine, with hand-driven timers and recording seams.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/ui_timers.h"
#include "ui/harness/fake_engine.h"
#include "ui/harness/qt_printers.h"
#include "ui/shell/display_router.h"
#include "ui/shell/seams.h"
#include "ui/window/main_window.h"

namespace korvi::ui::testing {

class MemoryClipboard final : public Clipboard {
 public:
  QString value;
  void set_text(const QString& text) override { value = text; }
  QString text() override { return value; }
};

class AnsweringFileDialog final : public FileDialog {
 public:
  std::optional<QString> answer;
  std::optional<QString> open_file(QWidget*, const QString&, const QString&, const QString&) override {
    return answer;
  }
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  std::vector<QString> opened;
  bool open(const QString& url) override {
    opened.push_back(url);
    return true;
  }
};

class FixedClock final : public Clock {
 public:
  double now = 1'700'000'000.0;
  double wall_seconds() override { return now; }
};

inline Seams test_seams(service::ManualUiTimers*& timers) {
  Seams s;
  s.clipboard = std::make_unique<MemoryClipboard>();
  s.file_dialog = std::make_unique<AnsweringFileDialog>();
  s.url_opener = std::make_unique<RecordingUrlOpener>();
  s.clock = std::make_unique<FixedClock>();
  auto manual = std::make_unique<service::ManualUiTimers>();
  timers = manual.get();
  s.timers = std::move(manual);
  return s;
}

class WindowTest : public ::testing::Test {
 protected:
  // Builds the window; the fake's fields set before this decide what it finds at start.
  void open() { window = new MainWindow(engine, router, test_seams(timers)); }
  // Opens and lets the fade-in finish, so the pump and the clocks run.
  void open_running() {
    open();
    advance(400);
  }
  void advance(long long ms) {
    // In small steps, with the event loop's own work between them.
    for (long long done = 0; done < ms; done += 10) {
      timers->advance(10);
      QCoreApplication::processEvents();
    }
  }
  void TearDown() override {
    if (window) delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  FakeEngine engine;
  DisplayRouter router;
  service::ManualUiTimers* timers = nullptr;
  QPointer<MainWindow> window;
};

}  // namespace korvi::ui::testing
