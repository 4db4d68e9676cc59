#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/list_commits.h"
#include "engine/subscriptions.h"
#include "nodes/node_import.h"
#include "nodes/node_store.h"

namespace korvi::engine {

// The new nodes of an import join the list; done gets the counts (UI thread).
std::shared_ptr<ListChange> import_change(nodes::ImportResult read,
                                          std::function<void(const nodes::ImportOutcome&)> done);

// A fetched subscription answer replaces its subscription's nodes, as NodeStore::import_subscription
// does; done gets the outcome with its log lines written and its toast (UI thread). A failed fetch
// changes nothing and keeps its place in the order of the outcomes.
std::shared_ptr<ListChange> subscription_change(nodes::NodeStore& store, SubscriptionFetch fetch,
                                                std::string now,
                                                std::function<void(const SubscriptionOutcome&)> done);

}  // namespace korvi::engine
