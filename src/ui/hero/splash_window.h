#pragma once
// The start-up splash: a borderless window over the still hidden main window with the logo in a
// turning ring, the product name, a progress bar and the loading stage. It runs for a fixed time,
// fades out and then calls on_done once. Its look at any moment is SplashModel at the age given
// by the clock, and its steps run on the window's one-shot timers, so a test drives both.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "service/ui_timers.h"

class QSvgRenderer;

namespace korvi::ui {

class SplashWindow final : public QWidget {
 public:
  // now_ms: a monotonic clock in milliseconds.
  SplashWindow(QWidget* master, service::UiTimers& timers, std::function<double()> now_ms,
               std::function<void()> on_done);
  ~SplashWindow() override;

  double age_ms() const;
  double opacity_level() const { return opacity_; }
  bool finished() const { return finished_; }
  bool final_caption_shown() const { return final_; }
  QString caption() const;
  bool has_logo() const { return logo_svg_ || logo_.has_value(); }
  // The first call hides the window and runs on_done; later calls do nothing.
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void fade_in();
  void tick();
  void fade_out();
  void apply_opacity();

  service::UiTimers& timers_;
  std::function<double()> now_ms_;
  std::function<void()> on_done_;
  double start_;
  double opacity_ = 0.0;
  bool finished_ = false;
  bool final_ = false;
  bool ticked_ = false;
  double shown_age_ = 0.0;  // the age the last tick drew
  std::shared_ptr<QSvgRenderer> logo_svg_;
  std::optional<QPixmap> logo_;
  std::vector<service::UiTimers::TimerId> pending_;
};

}  // namespace korvi::ui
