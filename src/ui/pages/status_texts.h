#pragma once
// The texts of the status presenter, worked out without widgets.
#include <optional>
#include <string>
#include <string_view>

#include "app/json.h"
#include "app/tone.h"
#include "nodes/server_node.h"

namespace korvi::ui::status {

struct Colored {
  std::string text;
  app::Tone tone;
};

// A subtitle over 74 characters keeps its first 72, loses trailing spaces and ends in "…".
std::string cut_subtitle(std::string_view text);
// The first n characters, no ellipsis.
std::string first_chars(std::string_view text, std::size_t n);

// The node's country, else its name, else the fallback; an address in it shows only its host.
std::string node_title(const nodes::ServerNode& node, const std::string& fallback = "Узел");
// The protocol label with every "VLESS " removed (REALITY, TLS WS...; other protocols whole).
std::string chip_protocol(const nodes::ServerNode& node);
Colored mode_chip(bool tun, bool kill_switch);
std::string connected_pill(bool tun, bool kill_switch);
std::string connected_subtitle(bool tun, const std::string& server_country, bool auto_node);

// "{ms} мс" or "—".
std::string ping_text_ru(std::optional<int> ms);
// 0 when nothing was measured; full for a tiny ping, half at 200 ms, never below 0.08 once measured.
double ping_bar(std::optional<int> ms);

}  // namespace korvi::ui::status
