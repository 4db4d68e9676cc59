#pragma once
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/pages/node_card.h"
#include "ui/servers_model/node_list_view.h"
#include "ui/widgets/flat_button.h"

namespace korvi::ui {

class RoundedFrame;

// The scrollable list of the servers page: the automatic-choice card, then one card per visible
// node or "Ничего не найдено". Every rebuild makes a fresh container off screen and swaps it in:
// adding a thousand cards one by one to a shown container costs time that grows with the square
// of their number.
class NodeList : public QScrollArea {
 public:
  NodeList(QWidget* parent, NodeCardHost& host, std::function<void()> enable_auto);

  void rebuild(const NodeListView& view);

  // _ping_labels: node key to the cards showing it (nodes sharing a key share one value).
  const std::multimap<std::string, QPointer<NodeCard>>& ping_labels() const { return ping_labels_; }
  std::vector<NodeCard*> cards() const;
  NodeCard* card(int index) const;
  RoundedFrame* auto_card() const { return auto_card_; }
  FlatButton* auto_button() const { return auto_button_; }
  QLabel* nothing_found() const { return nothing_found_; }

 private:
  RoundedFrame* build_auto_card(QWidget* parent, const AutoCardView& view);

  NodeCardHost& host_;
  std::function<void()> enable_auto_;
  std::multimap<std::string, QPointer<NodeCard>> ping_labels_;
  std::vector<QPointer<NodeCard>> cards_;
  QPointer<RoundedFrame> auto_card_;
  QPointer<FlatButton> auto_button_;
  QPointer<QLabel> nothing_found_;
};

}  // namespace korvi::ui
