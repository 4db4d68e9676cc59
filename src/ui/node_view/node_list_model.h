#pragma once
#include <QAbstractListModel>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/node_view.h"
#include "ui/node_view/node_card_painter.h"

namespace korvi::ui {

// Where the rows' cards come from: the page, over the engine's node view.
class NodeRowSource {
 public:
  virtual ~NodeRowSource() = default;
  // The cards of these stored positions, in order; a position that no longer exists is left out.
  virtual std::vector<NodeCardView> cards(const std::vector<int>& positions) = 0;
  // The live figures of these node keys, in order.
  virtual std::vector<engine::NodeLive> live(const std::vector<std::string>& keys) = 0;
};

// The rows of the node list: the stored positions shown, in view order. A row's card is built
// when it is first asked for (painted) and kept until the next reset, so a list of any length
// costs its visible rows only; latency updates change the kept cards in place, one row and one
// role at a time.
class NodeListModel final : public QAbstractListModel {
 public:
  enum Role {
    PositionRole = Qt::UserRole + 1,  // int: the node's position in the stored list
    KeyRole,
    TitleRole,
    SubtitleRole,
    MarkRole,
    PingRole,
    PingColorRole,
    RealDelayRole,
    RealDelayColorRole,
    SelectTextRole,
    SelectEnabledRole,
    DeleteEnabledRole,
    ActiveRole,
  };

  explicit NodeListModel(NodeRowSource& source, QObject* parent = nullptr);

  // A new set of rows; every kept card is dropped.
  void reset(std::vector<int> positions);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int position(int row) const;
  int row_of_position(int position) const;  // -1 when not shown
  // The row's card, built now when it is not kept; rows first..last are built in one go.
  const NodeCardLook& look(int row) const;
  void prefetch(int first, int last) const;
  std::size_t kept() const { return cache_.size(); }

  // The latency of every kept card from the engine's map: a changed one emits dataChanged for its
  // row with PingRole only. The mark and the colours stay until the next reset.
  void refresh_pings();
  // The real-delay figure of every kept card of this key, or of these keys (RealDelayRole).
  void set_real_delay(const std::string& key, const RealDelayMark& mark);
  void set_real_delay(const std::set<std::string>& keys, const RealDelayMark& mark);

 private:
  NodeRowSource& source_;
  std::vector<int> positions_;
  mutable std::unordered_map<int, NodeCardLook> cache_;  // by row
};

}  // namespace korvi::ui
