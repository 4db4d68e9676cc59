#pragma once
// What the node list shows for the stored nodes and the search query, worked out without any
// widget: the page builds one card per entry and keeps the rules out of the layout code.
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

struct NodeListInput {
  const std::vector<nodes::ServerNode>* servers = nullptr;
  int active = 0;
  const std::map<std::string, std::optional<int>>* pings = nullptr;
  const std::set<std::string>* failed = nullptr;
  const std::map<std::string, RealDelayMark>* real_delays = nullptr;
  bool busy = false;  // connected or connecting
  bool auto_node = false;
  std::string_view query;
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

struct NodeListView {
  std::string title;  // "УЗЛЫ: x из y"
  AutoCardView auto_card;
  std::vector<NodeCardView> cards;
  bool nothing_found = false;
  int active = 0;  // the active position used, 0 when the stored one lay beyond the list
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

// True when the lower-cased, trimmed query is empty or occurs in "country name ip" in lower case.
bool node_matches(const nodes::ServerNode& node, std::string_view lowered_query);

NodeListView build_node_list(const NodeListInput& input);

CardMenuState card_menu_state(int index, int count, int active, bool busy);

}  // namespace korvi::ui
