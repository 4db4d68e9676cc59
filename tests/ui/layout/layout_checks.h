#pragma once
// Geometry faults a user sees at odd window sizes, found by walking the widget tree: a child
// drawn past its card, two widgets of one row on top of each other, a label too narrow for its
// text. Each check returns one line per fault, naming the widgets.
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QStackedLayout>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "ui/widgets/fit_label.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui::testing {

inline std::string describe(const QWidget* w) {
  std::string name = w->objectName().toStdString();
  if (name.empty()) name = w->metaObject()->className();
  if (auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().left(40).toStdString() + "\"";
  return name;
}

inline std::string rect_text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Shown on screen: visible up to the window, not only flagged visible.
inline bool shown(const QWidget* w) {
  return w->isVisibleTo(w->window()) && w->width() > 0 && w->height() > 0;
}

// Inside a scroll area below `top`: clipped by its viewport on purpose.
inline bool scrolled_within(const QWidget* w, const QWidget* top) {
  for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
    if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
  return false;
}

// RoundedFrame has no meta-object of its own: findChildren would also return every QFrame.
inline std::vector<RoundedFrame*> cards_under(QWidget* root) {
  std::vector<RoundedFrame*> cards;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* card = dynamic_cast<RoundedFrame*>(w); card && shown(card) && card->border().alpha() != 0)
      cards.push_back(card);
  return cards;
}

// Every shown widget inside a card lies within the card.
inline std::vector<std::string> children_outside_cards(QWidget* root) {
  std::vector<std::string> faults;
  for (RoundedFrame* card : cards_under(root)) {
    for (QWidget* child : card->findChildren<QWidget*>()) {
      if (!shown(child) || child->isWindow() || scrolled_within(child, card)) continue;
      const QRect r(child->mapTo(card, QPoint(0, 0)), child->size());
      if (!card->rect().contains(r))
        faults.push_back(describe(child) + " at " + rect_text(r) + " outside " + describe(card) + " " +
                         rect_text(card->rect()));
    }
  }
  return faults;
}

// Every shown card lies within the area that shows it: its scroll area's viewport across (the
// pages scroll down, never sideways), else the window.
inline std::vector<std::string> cards_past_edges(QWidget* root) {
  std::vector<std::string> faults;
  for (RoundedFrame* card : cards_under(root)) {
    QWidget* clip = card->window();
    for (QWidget* p = card->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
        clip = area->viewport();
        break;
      }
    const QRect r(card->mapTo(clip, QPoint(0, 0)), card->size());
    const bool across = r.left() >= 0 && r.right() <= clip->rect().right();
    const bool down = clip != card->window() || (r.top() >= 0 && r.bottom() <= clip->rect().bottom());
    if (!across || !down)
      faults.push_back(describe(card) + " at " + rect_text(r) + " past " + describe(clip) + " " +
                       rect_text(clip->rect()));
  }
  return faults;
}

inline bool laid_out_by(const QLayout* layout, const QWidget* w) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) return true;
    if (item->layout() && laid_out_by(item->layout(), w)) return true;
  }
  return false;
}

// No two shown widgets that one layout places side by side overlap.
inline std::vector<std::string> overlapping_siblings(QWidget* root) {
  std::vector<std::string> faults;
  QList<QWidget*> parents = root->findChildren<QWidget*>();
  parents.prepend(root);
  for (QWidget* parent : parents) {
    QLayout* layout = parent->layout();
    if (!shown(parent) || !layout || qobject_cast<QStackedLayout*>(layout)) continue;
    std::vector<QWidget*> kids;
    for (QWidget* kid : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (shown(kid) && !kid->isWindow() && laid_out_by(layout, kid)) kids.push_back(kid);
    for (std::size_t i = 0; i < kids.size(); ++i)
      for (std::size_t j = i + 1; j < kids.size(); ++j)
        if (kids[i]->geometry().intersects(kids[j]->geometry()))
          faults.push_back(describe(kids[i]) + " " + rect_text(kids[i]->geometry()) + " overlaps " +
                           describe(kids[j]) + " " + rect_text(kids[j]->geometry()));
  }
  return faults;
}

// A one-line label narrower than its text cuts the text off.
inline std::vector<std::string> cut_labels(QWidget* root) {
  std::vector<std::string> faults;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!shown(label) || label->wordWrap() || label->text().isEmpty()) continue;
    // A fitting label draws its text in whatever size fits, down to a floor.
    auto* fit = dynamic_cast<FitLabel*>(label);
    const QFontMetrics metrics(fit ? fit->fitted_font() : label->font());
    int need = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
      need = std::max(need, metrics.horizontalAdvance(line));
    const int room = label->contentsRect().width();
    if (room < need)
      faults.push_back(describe(label) + " " + std::to_string(room) + " px for " + std::to_string(need));
  }
  return faults;
}

}  // namespace korvi::ui::testing
