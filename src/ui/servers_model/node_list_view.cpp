/*
 * Works out the server list as plain data: card texts, palette keys, button states, search and
 * order. node_card_view builds one card from a node and its measurements, using the ping and
 * real-delay helpers for the texts and card_menu_state for the right to delete. For the search,
 * search_query lowers the typed text and node_matches expects it in that form. Ordering moves row
 * numbers, not nodes.
 */
#include "ui/servers_model/node_list_view.h"

#include <algorithm>

#include "app/format.h"
#include "app/text.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"

namespace korvi::ui {

using app::latency_color, app::to_lower_unicode, app::to_upper_unicode, app::trim_ws;
using nodes::ServerNode, nodes::_server_key, nodes::display_name, nodes::field, nodes::protocol_label;

AutoCardView auto_card_view(bool on) {
  AutoCardView card;
  card.on = on;
  card.title = "⚡ АВТО · ЛУЧШИЙ УЗЕЛ";
  if (on) {
    card.fill = "surface";
    card.border = "accent";
    card.title_color = "accent";
    card.subtitle = "Включено: сервер выбирается по скорости, при сбое — мгновенное переключение";
    // Disabled once on: this button can turn the automatic choice on but not off.
    card.button = {false, "ВКЛЮЧЕНО", "accent", "accent", "#FFFFFF", ""};
  } else {
    card.fill = "card";
    card.border = "border";
    card.title_color = "text";
    card.subtitle = "Включите — программа сама подберёт самый быстрый сервер";
    card.button = {true, "ВКЛЮЧИТЬ", "surface2", "accent2", "pink", "accent2"};
  }
  return card;
}

// The index is compared with in.active, so both must count positions in the same list. It starts
// at zero, and the fallback title adds one: index 0 gives "Узел 1".
NodeCardView node_card_view(const ServerNode& node, int i, const NodeCardInput& in) {
  const int active = in.active;
  NodeCardView card;
  card.index = i;
  card.key = _server_key(node);
  card.active = i == active;
  card.fill = card.active ? "surface" : "card";
  card.hover = card.active ? "surface2" : "surface";
  card.border = card.active ? "accent" : "border";
  card.title = to_upper_unicode(display_name(node, "Узел " + std::to_string(i + 1)));
  card.title_color = card.active ? "accent" : "text";

  const std::optional<int> ms = in.ping;
  card.ping = ping_text(ms);
  card.ping_color = std::string(latency_color(ms ? std::optional<long long>(*ms) : std::nullopt));
  if (in.real_delay) {
    card.real_delay = real_delay_text(*in.real_delay);
    card.real_delay_color = real_delay_color(*in.real_delay);
  }
  // A failure outranks a measurement in the mark: a failed node with a known ping shows the cross
  // and still its milliseconds.
  if (in.failed) {
    card.mark = "✕";
    card.mark_color = "red";
  } else {
    card.mark = "●";
    card.mark_color = ms ? "success_pink" : "muted2";
  }

  card.subtitle = protocol_label(node);
  if (card.active && in.auto_node) card.subtitle += "  ·  ЛУЧШИЙ НА ДАННЫЙ МОМЕНТ";

  static constexpr const char* kBusy = "Недоступно во время подключения";
  // The active card is tested first, so it says it is active even while a connection is under way,
  // and needs no reason for its disabled button.
  if (card.active) {
    card.select = {false, "✓ АКТИВЕН", "accent", "accent", "#FFFFFF", ""};
  } else if (in.busy) {
    card.select = {false, "ВЫБРАТЬ", "surface2", "surface2", "muted2", "border"};
    card.select_why = kBusy;
  } else {
    card.select = {true, "ВЫБРАТЬ", "surface2", "accent2", "pink", "accent2"};
  }
  card.delete_enabled = card_menu_state(i, in.count, active, in.busy).delete_enabled;
  // Deleting is refused for two causes only. A lone node is named first, even when busy; with more
  // nodes the cause can only be the active card during a connection.
  if (!card.delete_enabled) card.delete_why = in.count <= 1 ? "Единственный узел" : kBusy;
  return card;
}

std::string ping_text(std::optional<int> ms) {
  return ms ? std::to_string(*ms) + " ms" : "— ms";
}

std::string real_delay_text(const RealDelayMark& mark) {
  // A running measurement hides any earlier result. An empty text means none was made, while a
  // finished one without a time means no answer.
  if (mark.measuring) return "⚡ …";
  if (!mark.done) return "";
  return mark.ms ? "⚡ " + std::to_string(*mark.ms) + " ms" : "✕ нет ответа";
}

std::string real_delay_color(const RealDelayMark& mark) {
  if (mark.measuring || !mark.done) return "muted";
  if (!mark.ms) return "red";
  // 299 ms is still good, 300 to 699 is middling, and 700 or more gets the same red as no answer.
  if (*mark.ms < 300) return "success_pink";
  if (*mark.ms < 700) return "progress_violet";
  return "red";
}

std::string search_query(std::string_view typed) {
  return to_lower_unicode(trim_ws(typed));
}

// An index outside the list falls back to 0, and so does an empty list, so the result is a valid
// position only when count is above zero.
int shown_active(int active, int count) {
  return active >= 0 && active < count ? active : 0;
}

bool node_matches(const ServerNode& node, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  // The fields are joined with spaces into one text, so a query can match across the end of one
  // and the start of the next.
  std::string hay =
      to_lower_unicode(field(node, "country") + " " + field(node, "name") + " " + field(node, "ip"));
  return hay.find(lowered_query) != std::string::npos;
}

std::string list_title(std::size_t visible, std::size_t total) {
  return "УЗЛЫ: " + std::to_string(visible) + " из " + std::to_string(total);
}

// pings is matched to rows by position, not by node number, and needs at least as many entries.
// Rows 4, 7, 9 with pings none, 80, 30 come out as 9, 7, 4.
void order_by_ping(std::vector<int>& rows, const std::vector<std::optional<int>>& pings) {
  std::vector<std::size_t> at(rows.size());
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
    const std::optional<int>& pa = pings[a];
    const std::optional<int>& pb = pings[b];
    // Measured rows go before unmeasured ones. Two unmeasured rows count as equal, and the stable
    // sort leaves them in their earlier order.
    if (pa.has_value() != pb.has_value()) return pa.has_value();
    return pa && *pa < *pb;
  });
  std::vector<int> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : at) sorted.push_back(rows[i]);
  rows = std::move(sorted);
}

CardMenuState card_menu_state(int index, int count, int active, bool busy) {
  CardMenuState state;
  const bool is_active = index == active;
  state.select_enabled = !busy && !is_active;
  state.copy_enabled = true;
  // The last node can never be deleted, nor the active one while busy; other nodes can be deleted
  // even during a connection.
  state.delete_enabled = count > 1 && !(busy && is_active);
  return state;
}

}  // namespace korvi::ui
