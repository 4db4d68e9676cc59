/*
 * Turns a node, a connection mode or a latency into the text, tone or bar length to show. The
 * functions keep no state, so they can be called in any order. Lengths are counted in characters
 * of the UTF-8 text, not bytes, so a cut never splits a Cyrillic letter.
 */
#include "ui/pages/status_texts.h"

#include <algorithm>

#include "app/text.h"
#include "nodes/protocol_label.h"
#include "nodes/server_node.h"
#include "nodes/subscription_url.h"

namespace korvi::ui::status {

using app::to_upper_unicode, app::utf8_length, app::utf8_prefix;
using nodes::ServerNode, nodes::display_name, nodes::protocol_label, nodes::without_addresses;

std::string cut_subtitle(std::string_view text) {
  if (utf8_length(text) <= 74) return std::string(text);
  // A text of 74 characters stays whole, while one of 75 becomes at most 72 and the ellipsis.
  std::string cut = utf8_prefix(text, 72);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t')) cut.pop_back();
  return cut + "…";
}

std::string first_chars(std::string_view text, std::size_t n) {
  return utf8_prefix(text, n);
}

std::string node_title(const ServerNode& node, const std::string& fallback) {
  return without_addresses(display_name(node, fallback));
}

std::string chip_protocol(const ServerNode& node) {
  std::string label = protocol_label(node);
  static constexpr std::string_view kVless = "VLESS ";
  // Each search starts again from the front, so a match formed by joining the two sides of an
  // erased one goes too.
  for (auto at = label.find(kVless); at != std::string::npos; at = label.find(kVless))
    label.erase(at, kVless.size());
  return label;
}

Colored mode_chip(bool tun, bool kill_switch) {
  if (tun) return {"VPN · TUN", app::Tone::accent};
  if (kill_switch) return {"KILL SWITCH", app::Tone::accent};
  return {"ПРОКСИ", app::Tone::muted};
}

std::string connected_pill(bool tun, bool kill_switch) {
  if (tun) return "VPN включён · весь трафик";
  return kill_switch ? "Соединение защищено" : "Туннель активен";
}

std::string connected_subtitle(bool tun, const std::string& server_country, bool auto_node) {
  std::string text = (tun ? "Весь трафик через VPN · " : "Узел: ") + to_upper_unicode(server_country);
  if (auto_node) text += " · АВТО";
  return text;
}

std::string ping_text_ru(std::optional<int> ms) {
  return ms ? std::to_string(*ms) + " мс" : "—";
}

double ping_bar(std::optional<int> ms) {
  if (!ms) return 0.0;
  // 100 ms gives 0.75. From 368 ms on the floor of 0.08 holds, which keeps a slow node apart from
  // an unmeasured one.
  return std::max(0.08, std::min(1.0, 1.0 - std::min(*ms, 400) / 400.0));
}

}  // namespace korvi::ui::status
