/*
 * Decides which servers a connection tries, and in what order. wrapped_order builds the full list
 * from the starting index, cut_candidates shortens it, and candidate_label gives the text shown
 * for a node. All three work on their arguments alone and keep no state.
 */
#include "engine/candidates.h"

#include <algorithm>

#include "app/text.h"
#include "nodes/server_node.h"
#include "nodes/subscription_url.h"

namespace korvi::engine {

using app::to_upper_unicode;
using nodes::ServerNode, nodes::_server_key, nodes::field, nodes::without_addresses;

std::vector<int> wrapped_order(const std::vector<ServerNode>& nodes, int start, bool failover,
                               const std::map<std::string, std::optional<int>>& cached) {
  const int count = static_cast<int>(nodes.size());
  std::vector<int> order;
  if (count == 0) return order;
  if (start < 0 || start >= count) start = 0;
  for (int i = 0; i < count; ++i) order.push_back((start + i) % count);
  // With two entries only one follows the start, so there is nothing to sort.
  if (failover && order.size() > 2) {
    auto latency = [&](int idx) -> std::optional<int> {
      auto it = cached.find(_server_key(nodes[static_cast<std::size_t>(idx)]));
      if (it == cached.end()) return std::nullopt;
      return it->second;
    };
    // Four nodes from start 2 give 2, 3, 0, 1; with 80 cached for node 0, 40 for node 1 and
    // nothing for node 3, the result is 2, 1, 0, 3.
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) {
      auto la = latency(a), lb = latency(b);
      if (la.has_value() != lb.has_value()) return la.has_value();
      // Two unmeasured nodes compare as equal, which also keeps the dereference below from
      // reaching an empty value.
      if (!la) return false;
      return *la < *lb;
    });
  }
  return order;
}

std::vector<int> cut_candidates(std::vector<int> order, bool auto_pick, bool failover) {
  const std::size_t keep = (auto_pick || failover) ? MAX_CANDIDATES : 1;
  if (order.size() > keep) order.resize(keep);
  return order;
}

std::string candidate_label(const ServerNode& node) {
  for (const char* key : {"country", "name", "ip"}) {
    std::string value = field(node, key);
    if (!value.empty()) return to_upper_unicode(without_addresses(value));
  }
  return to_upper_unicode("узел");
}

}  // namespace korvi::engine
