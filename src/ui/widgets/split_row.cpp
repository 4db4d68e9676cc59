/*
 * Places two widgets in a two-column grid, on one line or on two. A resize or a layout request
 * leads to decide(), which compares the row's width with the room both widgets need and calls
 * arrange() only when the answer changes.
 */
#include "ui/widgets/split_row.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace korvi::ui {

SplitRow::SplitRow(QWidget* parent, QWidget* leading, QWidget* trailing, int spacing)
    : QWidget(parent),
      grid_(new QGridLayout(this)),
      leading_(leading),
      trailing_(trailing),
      spacing_(spacing) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(spacing);
  grid_->setVerticalSpacing(spacing);
  leading->setParent(this);
  trailing->setParent(this);
  arrange(false);
}

void SplitRow::arrange(bool wrapped) {
  wrapped_ = wrapped;
  grid_->removeWidget(leading_);
  grid_->removeWidget(trailing_);
  // Aligned across only, so each still fills its line's height as in a plain row.
  if (wrapped) {
    grid_->addWidget(leading_, 0, 0, 1, 2, Qt::AlignLeft);
    grid_->addWidget(trailing_, 1, 0, 1, 2, Qt::AlignRight);
  } else {
    grid_->addWidget(leading_, 0, 0, Qt::AlignLeft);
    grid_->addWidget(trailing_, 0, 1, Qt::AlignRight);
  }
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
}

void SplitRow::decide(int width) {
  // Either widget may have been deleted elsewhere; its QPointer is then null and the row stays as
  // it is.
  if (!leading_ || !trailing_) return;
  const int needed = leading_->sizeHint().width() + spacing_ + trailing_->sizeHint().width();
  // With hints of 120 and 90 and a spacing of 10, a width of 220 keeps one line and 219 wraps.
  const bool wrap = width < needed;
  // arrange() changes the grid, which itself asks for a new layout and so comes back here through
  // event(); without this check the two would keep calling for each other.
  if (wrap != wrapped_) arrange(wrap);
}

void SplitRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  decide(event->size().width());
}

bool SplitRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) decide(width());
  return QWidget::event(event);
}

}  // namespace korvi::ui
