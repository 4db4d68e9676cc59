#pragma once
// Helpers the three files of the status presenter share.
#include <QString>
#include <optional>
#include <string>

#include "nodes/app_state.h"
#include "nodes/server_node.h"

namespace korvi::ui::presenter {

inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}

inline std::optional<long long> as_ll(std::optional<int> ms) {
  return ms ? std::optional<long long>(*ms) : std::nullopt;
}

// The active node as the chips and the panel take it: the index limited to the last one.
struct ActiveNode {
  nodes::ServerNode node;
  std::optional<int> ms;
};

inline std::optional<ActiveNode> active_node(nodes::AppState& state) {
  nodes::NodesView v = state.nodes_view(0);  // the engine's copy: no lock taken here
  if (!v.active_node) return std::nullopt;
  return ActiveNode{std::move(*v.active_node), v.active_ms};
}

inline bool tun_mode(nodes::AppState& state) {
  return state.vpn_mode_now() == "tun";
}

}  // namespace korvi::ui::presenter
