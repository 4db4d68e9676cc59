/*
 * Implements the pages' outside-world interfaces with Qt and the standard clocks, and real()
 * bundles them for the running program. The timers carry the state: a map owns each pending QTimer
 * until it fires, is cancelled or the whole object goes.
 */
#include "ui/shell/seams.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <map>

namespace korvi::ui {

namespace {

class SystemClipboard final : public Clipboard {
 public:
  void set_text(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
  QString text() override { return QGuiApplication::clipboard()->text(); }
};

class SystemFileDialog final : public FileDialog {
 public:
  std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter) override {
    QString path = QFileDialog::getOpenFileName(parent, title, dir, filter);
    // Qt returns an empty path when the dialog is cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path;
  }
};

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }
};

class SystemClock final : public Clock {
 public:
  double wall_seconds() override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
  // The steady clock's starting point is arbitrary, so only differences between two readings mean
  // anything.
  double monotonic_ms() override {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
  }
};

// One-shot timers on the event loop. Precise, so the 33 ms frame and 16 ms slides keep time.
class EventLoopTimers final : public service::UiTimers {
 public:
  // The timers have no parent, so the map must delete them; callbacks still pending are dropped
  // without running.
  ~EventLoopTimers() override {
    for (auto& [id, timer] : timers_) delete timer;
  }
  TimerId after(int delay_ms, std::function<void()> callback) override {
    // Ids count up from 1 and are not reused, so cancelling a timer that has already fired finds
    // nothing and cannot hit a newer one.
    const TimerId id = ++last_id_;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, cb = std::move(callback)] {
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      // The timer is still emitting and its connection holds the running callback, so it is
      // deleted later rather than here. The entry is erased before cb() runs, so the callback may
      // cancel its own id, schedule again or even destroy this object.
      it->second->deleteLater();
      timers_.erase(it);
      cb();
    });
    timers_[id] = timer;
    timer->start(delay_ms < 0 ? 0 : delay_ms);
    return id;
  }
  void cancel(TimerId id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
  }

 private:
  std::map<TimerId, QTimer*> timers_;
  TimerId last_id_ = 0;
};

}  // namespace

Seams Seams::real() {
  Seams s;
  s.clipboard = std::make_unique<SystemClipboard>();
  s.file_dialog = std::make_unique<SystemFileDialog>();
  s.url_opener = std::make_unique<DesktopUrlOpener>();
  s.clock = std::make_unique<SystemClock>();
  s.splash = true;
  s.timers = std::make_unique<EventLoopTimers>();
  return s;
}

}  // namespace korvi::ui
