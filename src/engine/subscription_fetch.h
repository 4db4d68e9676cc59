#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/probes.h"
#include "nodes/bulk_import.h"

namespace korvi::engine {

inline constexpr std::size_t SUBSCRIPTION_MAX_BODY = 4 * 1024 * 1024;
inline constexpr double SUBSCRIPTION_TIMEOUT_S = 15.0;

// A subscription's answer, read on a worker.
struct SubscriptionFetch {
  std::string url;
  bool fetched = false;      // a whole 2xx answer was read (even one holding nothing)
  std::string failure;       // why not, in Russian, for the toast; empty when fetched
  std::string detail;        // the transport's own words, for the log (the address reduced to its host)
  nodes::ImportResult read;  // the answer's nodes when fetched
};

// GETs url over opener (the direct path: no proxy, the client's certificate checks, its deadline
// and its redirect rules), at most SUBSCRIPTION_MAX_BODY, and reads the answer's nodes.
SubscriptionFetch fetch_subscription(const std::string& url, const Opener& opener,
                                     double timeout_s = SUBSCRIPTION_TIMEOUT_S);

// The nodes of an answer as the import box reads them (links, a Base64 blob, a sing-box
// configuration), except that an answer is never taken for the path of a local file.
nodes::ImportResult read_subscription_answer(std::string_view body);

}  // namespace korvi::engine
