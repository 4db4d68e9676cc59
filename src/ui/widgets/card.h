#pragma once
// The pages' cards (fill card, corner 15, 1-px border) with their content column, and the
// vertically scrolling page body of the account and security pages.
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/widgets/rounded_frame.h"

namespace korvi::ui {

struct Card {
  RoundedFrame* frame;
  QVBoxLayout* column;  // 18 px side margins
};
Card make_card(QWidget* parent, int top = 16, int bottom = 16, int spacing = 6);

struct ScrollPage {
  QScrollArea* area;
  QWidget* body;
  QVBoxLayout* column;  // 22 px side margins, 6 px between cards
};
// A transparent scroll area without corners; its scroll bar is surface2, accent under the pointer.
ScrollPage make_scroll_page(QWidget* parent);

}  // namespace korvi::ui
