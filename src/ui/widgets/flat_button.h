#pragma once
#include <QAbstractButton>
#include <QColor>
#include <string_view>

#include "ui/servers_model/import_preview.h"

class QPainter;

namespace korvi::ui {

// The look of a rounded button: fill, hover fill, text colour and an optional 1-px border.
struct ButtonPaint {
  QColor fill;
  QColor hover;
  QColor text;
  QColor border;  // transparent: none
  int radius = 10;

  // Colours are palette keys or "#RRGGBB"; an empty key or "transparent" is no colour.
  static ButtonPaint from(std::string_view fill, std::string_view hover, std::string_view text,
                          std::string_view border, int radius);
  static ButtonPaint from(const ButtonState& look, int radius);

  // What the pointer and the keyboard are doing to the button.
  struct State {
    bool hovered = false;
    bool pressed = false;
    bool focused = false;  // keyboard focus: a ring
  };
  void paint(QPainter& p, const QRect& rect, const QString& label, const QFont& font, State state) const;
  // The fill while the button is held down: the hover fill, darker.
  QColor pressed_fill() const;
  // The keyboard focus ring: the accent, or white on an accent fill where the accent would vanish.
  QColor focus_color() const;
};

// A painted button. Painted rather than styled: under the window's style sheet every styled
// widget is polished one by one, which made long lists slow to build.
class FlatButton : public QAbstractButton {
 public:
  FlatButton(QWidget* parent, const QString& text, int width, int height, int radius, const QFont& font);

  void set_look(const ButtonState& look);
  void set_colors(std::string_view fill, std::string_view hover, std::string_view text_color,
                  std::string_view border);
  const ButtonPaint& colors() const { return paint_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ButtonPaint paint_;
  QSize size_;
};

}  // namespace korvi::ui
