#pragma once
// What the node list shows for the stored nodes and the search query, worked out without any
// widget: the list asks for the cards of the rows on screen only and keeps the rules out of the
// painting code.
// Colours are palette keys or "#RRGGBB".
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"
#include "nodes/server_node.h"
#include "ui/servers_model/import_preview.h"

namespace korvi::ui {

// The delay through the node's own core (the servers page's "through the node" check).
struct RealDelayMark {
  bool measuring = false;
  bool done = false;      // a result is there
  std::optional<int> ms;  // when done: absent for no answer
};

// What one card needs beyond its node: the list around it and the node's live figures.
struct NodeCardInput {
  int count = 0;      // nodes stored
  int active = 0;     // the active position
  bool busy = false;  // connected or connecting
  bool auto_node = false;
  std::optional<int> ping;
  bool failed = false;
  std::optional<RealDelayMark> real_delay;  // absent when never measured
};

struct AutoCardView {
  bool on = false;
  std::string fill;
  std::string border;
  std::string title;
  std::string title_color;
  std::string subtitle;
  ButtonState button;
};

struct NodeCardView {
  int index = 0;    // position in the stored list
  std::string key;  // _server_key, the latency label's entry
  bool active = false;
  std::string fill;  // also the hover highlight's normal colour
  std::string hover;
  std::string border;
  std::string title;
  std::string title_color;
  std::string mark;
  std::string mark_color;
  std::string ping;
  std::string ping_color;
  std::string real_delay;  // empty when never measured
  std::string real_delay_color;
  std::string subtitle;
  ButtonState select;
  bool delete_enabled = false;
  // Why a button cannot be pressed, for its tooltip; empty while it can (or, for the active
  // node's "✓ АКТИВЕН", when it is a mark rather than a button).
  std::string select_why;
  std::string delete_why;
};

struct CardMenuState {
  bool select_enabled = false;
  bool copy_enabled = true;
  bool delete_enabled = false;
};

// "{ms} ms" or "— ms", and its colour.
std::string ping_text(std::optional<int> ms);

// "⚡ {ms} ms", "✕ нет ответа", "⚡ …" while measuring, or "" when never measured; and its colour.
// A request through the node takes a few round trips, so its scale is wider than the ping's.
std::string real_delay_text(const RealDelayMark& mark);
std::string real_delay_color(const RealDelayMark& mark);

// The typed search text as node_matches wants it: trimmed, in lower case.
std::string search_query(std::string_view typed);

// The active position the list uses: 0 when the stored one lies beyond the list.
int shown_active(int active, int count);

// True when the lower-cased, trimmed query is empty or occurs in "country name ip" in lower case.
bool node_matches(const nodes::ServerNode& node, std::string_view lowered_query);

// The automatic-choice card, on or off.
AutoCardView auto_card_view(bool on);

// The card of the node at stored position index.
NodeCardView node_card_view(const nodes::ServerNode& node, int index, const NodeCardInput& input);

// "УЗЛЫ: {visible} из {total}".
std::string list_title(std::size_t visible, std::size_t total);

// The view order "fastest first": rows by known latency, unknown ones last, ties in stored order.
// pings[i] belongs to rows[i].
void order_by_ping(std::vector<int>& rows, const std::vector<std::optional<int>>& pings);

CardMenuState card_menu_state(int index, int count, int active, bool busy);

}  // namespace korvi::ui
