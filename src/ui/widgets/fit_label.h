#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>

namespace korvi::ui {

// A one-line label whose width the layout decides, not its text: a text too long for it is drawn
// in a smaller size of its font (down to a floor) instead of being cut, so a changing value never
// moves its neighbours.
class FitLabel : public QLabel {
 public:
  FitLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // The font the text is drawn in at the label's present width.
  QFont fitted_font() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvi::ui
