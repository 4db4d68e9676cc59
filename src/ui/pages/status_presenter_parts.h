#pragma once
// Helpers the three files of the status presenter share.
#include <QString>
#include <algorithm>
#include <mutex>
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
  std::lock_guard lock(state._state_lock);
  if (state.servers.empty()) return std::nullopt;
  const int count = static_cast<int>(state.servers.size());
  const int at = std::clamp(state.active_server_idx.load(), 0, count - 1);
  ActiveNode a{state.servers[static_cast<std::size_t>(at)], std::nullopt};
  auto it = state._pings.find(nodes::_server_key(a.node));
  if (it != state._pings.end()) a.ms = it->second;
  return a;
}

inline bool tun_mode(nodes::AppState& state) {
  return state.vpn_mode_now() == "tun";
}

}  // namespace korvi::ui::presenter
