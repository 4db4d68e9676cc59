#pragma once
#include <QColor>
#include <QWidget>

namespace korvi::ui {

// A thin progress bar with round ends, painted: a stylesheet radius above half the height
// would give square corners.
class ThinProgressBar : public QWidget {
 public:
  ThinProgressBar(QWidget* parent, int height, QColor fill, QColor track);

  // Clamped to [0, 1].
  void set_value(double value);
  double value() const { return value_; }
  void set_fill(const QColor& fill);
  QColor fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_ = 0.0;
  QColor fill_;
  QColor track_;
};

}  // namespace korvi::ui
