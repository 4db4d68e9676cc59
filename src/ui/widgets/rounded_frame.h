#pragma once
#include <QColor>
#include <QFrame>

namespace korvi::ui {

// A frame painted as a rounded rectangle with an optional 1-px border: cards, pills, chips,
// sidebar items, the toast. Painted rather than styled so radius and colours change cheaply.
class RoundedFrame : public QFrame {
 public:
  explicit RoundedFrame(QWidget* parent = nullptr, QColor fill = Qt::transparent, int radius = 0,
                        QColor border = Qt::transparent);

  void set_fill(const QColor& fill);
  void set_border(const QColor& border);
  void set_radius(int radius);
  QColor fill() const { return fill_; }
  QColor border() const { return border_; }
  int radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor border_;
  int radius_;
};

}  // namespace korvi::ui
