#include "ui/node_view/node_list_model.h"

#include <algorithm>

#include "app/format.h"
#include "ui/style/palette.h"

namespace korvi::ui {

using app::latency_color;

namespace {

// Kept cards beyond this are dropped at the next fetch: scrolling through a long list must not
// keep every card it passed.
constexpr std::size_t kMaxKept = 2048;

}  // namespace

NodeListModel::NodeListModel(NodeRowSource& source, QObject* parent)
    : QAbstractListModel(parent), source_(source) {}

void NodeListModel::reset(std::vector<int> positions) {
  beginResetModel();
  positions_ = std::move(positions);
  cache_.clear();
  endResetModel();
}

int NodeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

int NodeListModel::position(int row) const {
  return row >= 0 && row < rowCount() ? positions_[static_cast<std::size_t>(row)] : -1;
}

int NodeListModel::row_of_position(int position) const {
  auto it = std::find(positions_.begin(), positions_.end(), position);
  return it == positions_.end() ? -1 : static_cast<int>(it - positions_.begin());
}

void NodeListModel::prefetch(int first, int last) const {
  first = std::max(first, 0);
  last = std::min(last, rowCount() - 1);
  if (first > last) return;
  if (cache_.size() + static_cast<std::size_t>(last - first + 1) > kMaxKept) cache_.clear();
  std::vector<int> rows;
  std::vector<int> wanted;
  for (int row = first; row <= last; ++row) {
    if (cache_.count(row)) continue;
    rows.push_back(row);
    wanted.push_back(positions_[static_cast<std::size_t>(row)]);
  }
  if (wanted.empty()) return;
  std::vector<NodeCardView> cards = source_.cards(wanted);
  // A position gone from the engine's list (deleted behind the list's back) leaves its row blank
  // until the redraw that follows every deletion.
  std::size_t next = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (next < cards.size() && cards[next].index == wanted[i]) {
      cache_.emplace(rows[i], NodeCardLook::from(std::move(cards[next++])));
    } else {
      NodeCardView blank;
      blank.index = wanted[i];
      cache_.emplace(rows[i], NodeCardLook::from(std::move(blank)));
    }
  }
}

const NodeCardLook& NodeListModel::look(int row) const {
  auto it = cache_.find(row);
  if (it != cache_.end()) return it->second;
  prefetch(row, row);
  return cache_.at(row);
}

QVariant NodeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  if (role == PositionRole) return position(row);
  const NodeCardLook& l = look(row);
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return l.title;
    case KeyRole:
      return qstr(l.view.key);
    case SubtitleRole:
      return l.subtitle;
    case MarkRole:
      return l.mark;
    case PingRole:
      return l.ping;
    case PingColorRole:
      return l.ping_color;
    case RealDelayRole:
      return l.real_delay;
    case RealDelayColorRole:
      return l.real_delay_color;
    case SelectTextRole:
      return l.select_text;
    case SelectEnabledRole:
      return l.view.select.enabled;
    case DeleteEnabledRole:
      return l.view.delete_enabled;
    case ActiveRole:
      return l.view.active;
    default:
      return {};
  }
}

void NodeListModel::refresh_pings() {
  if (cache_.empty()) return;
  std::vector<int> rows;
  std::vector<std::string> keys;
  rows.reserve(cache_.size());
  keys.reserve(cache_.size());
  for (const auto& [row, l] : cache_) {
    if (l.view.key.empty()) continue;
    rows.push_back(row);
    keys.push_back(l.view.key);
  }
  const std::vector<engine::NodeLive> live = source_.live(keys);
  for (std::size_t i = 0; i < rows.size() && i < live.size(); ++i) {
    NodeCardLook& l = cache_.at(rows[i]);
    const std::optional<int> ms = live[i].ping;
    const std::string text = ping_text(ms);
    const std::string colour(latency_color(ms ? std::optional<long long>(*ms) : std::nullopt));
    if (text == l.view.ping && colour == l.view.ping_color) continue;
    l.set_ping(text, colour);
    const QModelIndex at = index(rows[i]);
    emit dataChanged(at, at, {PingRole});
  }
}

void NodeListModel::set_real_delay(const std::string& key, const RealDelayMark& mark) {
  set_real_delay(std::set<std::string>{key}, mark);
}

void NodeListModel::set_real_delay(const std::set<std::string>& keys, const RealDelayMark& mark) {
  const std::string text = real_delay_text(mark);
  const std::string colour = real_delay_color(mark);
  for (auto& [row, l] : cache_) {
    if (!keys.count(l.view.key) || (l.view.real_delay == text && l.view.real_delay_color == colour)) continue;
    l.set_real_delay(text, colour);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {RealDelayRole});
  }
}

}  // namespace korvi::ui
