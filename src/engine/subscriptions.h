#pragma once
#include <string>

#include "engine/subscription_fetch.h"
#include "nodes/node_import.h"
#include "nodes/node_store.h"

namespace korvi::engine {

// What fetching one subscription came to, with the toast the window shows for it.
struct SubscriptionOutcome {
  std::string url;
  bool fetched = false;         // an answer was read (even one holding nothing)
  nodes::ImportOutcome import;  // the import's counts
  int replaced = 0;             // inactive nodes of this subscription removed before the import
  nodes::Toast toast;           // success or failure, naming only the host
  bool took_over = false;       // it took over the nodes of a record whose address no longer decrypts
  // A failure: nothing was changed. An answer without a node is one too, and so is a refresh whose
  // save failed (the store undid it).
  bool failed() const { return !fetched || import.found == 0 || !import.save_error.empty(); }
};

// What the user is told of a subscription whose address no longer decrypts.
std::string unreadable_subscription_text(const nodes::UnreadableSubscription& lost);

// Applies a fetched answer to the store (replace and import, the record updated, the file saved)
// and logs the result by host; a failed fetch or an answer without a node changes nothing.
SubscriptionOutcome apply_subscription(nodes::NodeStore& store, const SubscriptionFetch& fetch,
                                       const std::string& now);
// The outcome, log lines and toast of a fetch and what its answer did to the list.
SubscriptionOutcome subscription_outcome(const SubscriptionFetch& fetch,
                                         const nodes::SubscriptionImport& imported);

}  // namespace korvi::engine
