#pragma once
#include <QPointer>
#include <QWidget>

class QGridLayout;

namespace korvi::ui {

// A row with one widget held to the left and one to the right. When the row is too narrow for
// both side by side, the right one moves under the left one, still held to the right, instead of
// the two being squeezed over each other.
class SplitRow : public QWidget {
 public:
  SplitRow(QWidget* parent, QWidget* leading, QWidget* trailing, int spacing);

  bool wrapped() const { return wrapped_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;  // a child's new text asks for a new layout

 private:
  void arrange(bool wrapped);
  void decide(int width);

  QGridLayout* grid_;
  QPointer<QWidget> leading_, trailing_;
  int spacing_;
  bool wrapped_ = false;
};

}  // namespace korvi::ui
