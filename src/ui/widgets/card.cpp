/*
 * Builds the two containers that pages are made of: a bordered card and a vertically scrolling
 * page. Each function returns raw pointers to the new widgets and the column layout to fill, while
 * the Qt parent owns them.
 */
#include "ui/widgets/card.h"

#include <QScrollBar>

#include "ui/style/palette.h"

namespace korvi::ui {

// Only the vertical margins vary by caller; the 18 px side margins are fixed, so the contents of
// stacked cards line up.
Card make_card(QWidget* parent, int top, int bottom, int spacing) {
  auto* frame = new RoundedFrame(parent, col(P.card), 15, col(P.border));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(18, top, 18, bottom);
  column->setSpacing(spacing);
  return {frame, column};
}

ScrollPage make_scroll_page(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  // The body follows the width of the viewport, which is why the horizontal scroll bar can be
  // switched off.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  // Set on the bar itself, this overrides the application stylesheet: the handle is surface2 and
  // turns to the accent colour under the mouse.
  area->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                     "QScrollBar::handle:vertical:hover { background: %2; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(qstr(P.surface2), qstr(P.accent)));
  auto* body = new QWidget(area);
  // Without a fill of its own the window's background shows around the cards; a translucent
  // attribute here would skip that background and leave old pixels there.
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(22, 0, 22, 14);
  column->setSpacing(6);
  // The area takes ownership of the body. Its layout has to be in place before this call, or the
  // body would not be sized correctly.
  area->setWidget(body);
  area->viewport()->setAutoFillBackground(false);
  return {area, body, column};
}

}  // namespace korvi::ui
