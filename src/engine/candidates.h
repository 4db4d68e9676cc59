#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "nodes/server_node.h"

namespace korvi::engine {

inline constexpr std::size_t MAX_CANDIDATES = 5;

// Indices start, start + 1, ..., wrapping around; with failover the first stays and the rest are
// sorted by cached latency (measured first, ascending; equal keys keep the wrapped order).
std::vector<int> wrapped_order(const std::vector<nodes::ServerNode>& nodes, int start, bool failover,
                               const std::map<std::string, std::optional<int>>& cached);

// The first five when automatic choice or failover is on, else only the first.
std::vector<int> cut_candidates(std::vector<int> order, bool auto_pick, bool failover);

// The progress label of a node: country, name, address or "узел", in upper case.
std::string candidate_label(const nodes::ServerNode& node);

}  // namespace korvi::engine
