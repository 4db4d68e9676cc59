#include "ui/widgets/hover.h"

#include <QEvent>
#include <QObject>

#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

namespace {

// Qt's enter and leave are hierarchical: moving onto a child does not leave the card, so one
// filter on the card covers children added later too.
class HoverFilter : public QObject {
 public:
  HoverFilter(RoundedFrame* card, std::function<QColor()> normal, QColor hover)
      : QObject(card), card_(card), normal_(std::move(normal)), hover_(hover) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Enter) {
      card_->set_fill(hover_);
    } else if (event->type() == QEvent::Leave) {
      card_->set_fill(normal_());
    }
    return false;
  }

 private:
  RoundedFrame* card_;
  std::function<QColor()> normal_;
  QColor hover_;
};

}  // namespace

void attach_hover(RoundedFrame* card, std::function<QColor()> normal, QColor hover) {
  card->setAttribute(Qt::WA_Hover);
  card->installEventFilter(new HoverFilter(card, std::move(normal), hover));
}

}  // namespace korvi::ui
