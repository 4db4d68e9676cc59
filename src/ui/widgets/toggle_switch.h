#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

namespace korvi::ui {

// An on/off switch with a sliding knob, painted (a stylesheet cannot draw the knob). A click
// flips it and calls on_toggled; set_checked() from code does not.
class ToggleSwitch : public QWidget {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr, bool checked = false);

  bool checked() const { return checked_; }
  void set_checked(bool checked);
  void set_on_toggled(std::function<void(bool)> callback) { on_toggled_ = std::move(callback); }
  void set_colors(const QColor& on, const QColor& off, const QColor& knob);
  QSize sizeHint() const override { return {44, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Space flips it, as it does a check box
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool checked_;
  QColor on_;
  QColor off_;
  QColor knob_;
  void flip();
  std::function<void(bool)> on_toggled_;
};

}  // namespace korvi::ui
