#pragma once
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "service/ui_timers.h"

namespace korvi::ui {

// The 2 px accent-pink-purple strip along the top. A size change schedules one redraw 120 ms
// later, so a window drag redraws once, at its end.
class GradientStrip : public QWidget {
 public:
  static constexpr int SEGMENTS = 72;
  static constexpr int DEBOUNCE_MS = 120;

  GradientStrip(QWidget* parent, service::UiTimers& timers);
  ~GradientStrip() override;

  struct Segment {
    QRectF rect;
    QColor color;
  };
  const std::vector<Segment>& segments() const { return segments_; }
  int redraws() const { return redraws_; }
  // The colour of segment i of 72, as the behaviour's gradient defines it.
  static QColor segment_color(int i);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw(int width);

  service::UiTimers& timers_;
  std::optional<service::UiTimers::TimerId> pending_;
  std::vector<Segment> segments_;
  int redraws_ = 0;
};

}  // namespace korvi::ui
