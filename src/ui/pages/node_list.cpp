/*
 * Shows the automatic-choice card and the node cards in a scroll area, replacing the whole content
 * at each rebuild. A rebuild empties the lookups, fills a detached container from the view, swaps
 * it for the old one and restores the scroll position. The lookups hold guarded pointers, which
 * turn null when Qt deletes a widget.
 */
#include "ui/pages/node_list.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

NodeList::NodeList(QWidget* parent, NodeCardHost& host, std::function<void()> enable_auto)
    : QScrollArea(parent), host_(host), enable_auto_(std::move(enable_auto)) {
  setObjectName("server_list_frame");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

RoundedFrame* NodeList::build_auto_card(QWidget* parent, const AutoCardView& view) {
  auto* card = new RoundedFrame(parent, resolve_color(view.fill), 13, resolve_color(view.border));
  card->setObjectName("auto_card");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(15, 10, 12, 10);
  auto* info = new QVBoxLayout;
  info->setSpacing(2);
  QLabel* title = make_label(card, qstr(view.title), sans(14, Weight::bold), resolve_color(view.title_color));
  title->setObjectName("auto_title");
  QLabel* subtitle = make_label(card, qstr(view.subtitle), mono(9), resolve_color("muted"));
  subtitle->setObjectName("auto_subtitle");
  subtitle->setWordWrap(true);
  info->addWidget(title);
  info->addWidget(subtitle);
  row->addLayout(info, 1);
  auto* button = new FlatButton(card, qstr(view.button.text), 104, 34, 10, sans(10, Weight::bold));
  button->setObjectName("auto_btn");
  button->set_look(view.button);
  // The card is the connection's context, so the connection ends with it. The callback is called
  // without a test and must not be empty.
  QObject::connect(button, &QAbstractButton::clicked, card, [this] { enable_auto_(); });
  row->addWidget(button, 0, Qt::AlignVCenter);
  auto_button_ = button;
  return card;
}

void NodeList::rebuild(const NodeListView& view) {
  // Read before the swap, because taking the content out changes the scroll range.
  const int scrolled = verticalScrollBar()->value();
  // The old cards live on until the event loop deletes them, so they leave the lookups now.
  ping_labels_.clear();
  cards_.clear();

  auto* content = new QWidget;
  content->setObjectName("server_list_content");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(3, 0, 3, 0);
  column->setSpacing(0);

  auto_card_ = build_auto_card(content, view.auto_card);
  column->addWidget(auto_card_);
  column->addSpacing(8);

  if (view.nothing_found) {
    auto* none = make_label(content, QStringLiteral("Ничего не найдено"), sans(12), resolve_color("muted2"));
    none->setObjectName("nothing_found");
    none->setAlignment(Qt::AlignCenter);
    column->addSpacing(24);
    column->addWidget(none);
    column->addSpacing(24);
    nothing_found_ = none;
  } else {
    nothing_found_ = nullptr;
    cards_.reserve(view.cards.size());
    for (const NodeCardView& card_view : view.cards) {
      auto* card = new NodeCard(content, card_view, host_);
      column->addSpacing(4);
      column->addWidget(card);
      column->addSpacing(4);
      cards_.emplace_back(card);
      // Two nodes with the same key get an entry each, so a lookup by key finds both cards.
      ping_labels_.emplace(card_view.key, card);
    }
  }
  column->addStretch(1);

  // The old container goes later: the redraw may run inside a click on one of its buttons.
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  setWidget(content);
  // setWidget() turns this fill on by itself, so it has to be switched off after that call.
  content->setAutoFillBackground(false);
  // The scroll range follows the content's size, and setValue() clamps to that range: a position
  // of 900 becomes 300 if the new list scrolls only that far.
  content->adjustSize();
  verticalScrollBar()->setValue(scrolled);
}

std::vector<NodeCard*> NodeList::cards() const {
  std::vector<NodeCard*> out;
  for (const auto& c : cards_)
    if (c) out.push_back(c);
  return out;
}

// The index is the node's number from the view, not its place in this list; a node without a card
// gives nullptr.
NodeCard* NodeList::card(int index) const {
  for (const auto& c : cards_)
    if (c && c->index() == index) return c;
  return nullptr;
}

}  // namespace korvi::ui
