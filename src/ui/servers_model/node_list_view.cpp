#include "ui/servers_model/node_list_view.h"

#include "app/format.h"
#include "app/text.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"

namespace korvi::ui {

using app::latency_color, app::to_lower_unicode, app::to_upper_unicode, app::trim_ws;
using nodes::ServerNode, nodes::_server_key, nodes::display_name, nodes::field, nodes::protocol_label;

namespace {

AutoCardView auto_card(bool on) {
  AutoCardView card;
  card.on = on;
  card.title = "⚡ АВТО · ЛУЧШИЙ УЗЕЛ";
  if (on) {
    card.fill = "surface";
    card.border = "accent";
    card.title_color = "accent";
    card.subtitle = "Включено: сервер выбирается по скорости, при сбое — мгновенное переключение";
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

std::optional<int> known_ping(const std::map<std::string, std::optional<int>>* pings,
                              const std::string& key) {
  if (!pings) return std::nullopt;
  auto it = pings->find(key);
  return it == pings->end() ? std::nullopt : it->second;
}

NodeCardView node_card(const ServerNode& node, int i, int count, const NodeListInput& in, int active) {
  NodeCardView card;
  card.index = i;
  card.key = _server_key(node);
  card.active = i == active;
  card.fill = card.active ? "surface" : "card";
  card.hover = card.active ? "surface2" : "surface";
  card.border = card.active ? "accent" : "border";
  card.title = to_upper_unicode(display_name(node, "Узел " + std::to_string(i + 1)));
  card.title_color = card.active ? "accent" : "text";

  std::optional<int> ms = known_ping(in.pings, card.key);
  card.ping = ping_text(ms);
  card.ping_color = std::string(latency_color(ms ? std::optional<long long>(*ms) : std::nullopt));
  if (in.real_delays) {
    if (auto it = in.real_delays->find(card.key); it != in.real_delays->end()) {
      card.real_delay = real_delay_text(it->second);
      card.real_delay_color = real_delay_color(it->second);
    }
  }
  if (in.failed && in.failed->count(card.key)) {
    card.mark = "✕";
    card.mark_color = "red";
  } else {
    card.mark = "●";
    card.mark_color = ms ? "success_pink" : "muted2";
  }

  card.subtitle = protocol_label(node);
  if (card.active && in.auto_node) card.subtitle += "  ·  ЛУЧШИЙ НА ДАННЫЙ МОМЕНТ";

  static constexpr const char* kBusy = "Недоступно во время подключения";
  if (card.active) {
    card.select = {false, "✓ АКТИВЕН", "accent", "accent", "#FFFFFF", ""};
  } else if (in.busy) {
    card.select = {false, "ВЫБРАТЬ", "surface2", "surface2", "muted2", "border"};
    card.select_why = kBusy;
  } else {
    card.select = {true, "ВЫБРАТЬ", "surface2", "accent2", "pink", "accent2"};
  }
  card.delete_enabled = card_menu_state(i, count, active, in.busy).delete_enabled;
  if (!card.delete_enabled) card.delete_why = count <= 1 ? "Единственный узел" : kBusy;
  return card;
}

}  // namespace

std::string ping_text(std::optional<int> ms) {
  return ms ? std::to_string(*ms) + " ms" : "— ms";
}

std::string real_delay_text(const RealDelayMark& mark) {
  if (mark.measuring) return "⚡ …";
  if (!mark.done) return "";
  return mark.ms ? "⚡ " + std::to_string(*mark.ms) + " ms" : "✕ нет ответа";
}

std::string real_delay_color(const RealDelayMark& mark) {
  if (mark.measuring || !mark.done) return "muted";
  if (!mark.ms) return "red";
  if (*mark.ms < 300) return "success_pink";
  if (*mark.ms < 700) return "progress_violet";
  return "red";
}

bool node_matches(const ServerNode& node, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  std::string hay =
      to_lower_unicode(field(node, "country") + " " + field(node, "name") + " " + field(node, "ip"));
  return hay.find(lowered_query) != std::string::npos;
}

NodeListView build_node_list(const NodeListInput& in) {
  static const std::vector<ServerNode> kNone;
  const std::vector<ServerNode>& servers = in.servers ? *in.servers : kNone;
  const int count = static_cast<int>(servers.size());

  NodeListView view;
  view.active = in.active >= 0 && in.active < count ? in.active : 0;
  view.auto_card = auto_card(in.auto_node);

  const std::string query = to_lower_unicode(trim_ws(in.query));
  for (int i = 0; i < count; ++i) {
    if (!node_matches(servers[i], query)) continue;
    view.cards.push_back(node_card(servers[i], i, count, in, view.active));
  }
  view.title = "УЗЛЫ: " + std::to_string(view.cards.size()) + " из " + std::to_string(count);
  view.nothing_found = view.cards.empty();
  return view;
}

CardMenuState card_menu_state(int index, int count, int active, bool busy) {
  CardMenuState state;
  const bool is_active = index == active;
  state.select_enabled = !busy && !is_active;
  state.copy_enabled = true;
  state.delete_enabled = count > 1 && !(busy && is_active);
  return state;
}

}  // namespace korvi::ui
