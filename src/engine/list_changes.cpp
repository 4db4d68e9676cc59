/*
 * Implements two kinds of work for ListCommits: adding imported nodes and replacing a
 * subscription's nodes. Each object carries its input to the worker, where change() edits a copy
 * of the list, and then to the UI thread, where finish() hands the outcome to the callback. A
 * written copy can still be refused, so change() may run several times and has to work from what
 * the object has kept.
 */
#include "engine/list_changes.h"

#include <utility>

namespace korvi::engine {

using nodes::ImportOutcome, nodes::ImportResult, nodes::StoreImage, nodes::SubscriptionImport;

namespace {

class ImportChange final : public ListChange {
 public:
  ImportChange(ImportResult read, std::function<void(const ImportOutcome&)> done)
      : read_(std::move(read)), done_(std::move(done)) {}

  bool change(StoreImage& image) override {
    // Marks where the appended nodes begin so that rebase() can find them: with 100 nodes in the
    // list and 3 new ones, it takes back positions 100 to 102.
    appended_from_ = image.servers.size();
    ImportOutcome now = merge_import(image.servers, std::move(read_));
    // Emptied explicitly after the move, so that rebase() refills it with nothing but the nodes
    // taken back.
    read_ = {};
    if (tries_++ == 0) {
      outcome_ = std::move(now);
    } else {
      // Only the nodes that were new came again: the counts of the first reading stand.
      outcome_.added = now.added;
      // If 10 nodes were read as 7 new and 3 duplicates, and one of the 7 has joined the list by
      // the second try, the result is 6 added and 4 duplicates.
      outcome_.duplicates += now.duplicates;
    }
    return outcome_.added > 0;
  }

  // Moves the nodes out of the refused copy, which is of no further use: the next try starts from
  // a new image.
  void rebase(StoreImage& refused) override {
    read_.nodes.reserve(refused.servers.size() - appended_from_);
    for (std::size_t i = appended_from_; i < refused.servers.size(); ++i)
      read_.nodes.push_back(std::move(refused.servers[i]));
  }

  void finish(const std::optional<std::string>& error) override {
    if (error) {
      // The list keeps only what the file holds, and the counts say so.
      outcome_.added = 0;
      outcome_.save_error = *error;
    }
    if (done_) done_(outcome_);
  }

 private:
  ImportResult read_;
  std::function<void(const ImportOutcome&)> done_;
  ImportOutcome outcome_;
  std::size_t appended_from_ = 0;
  int tries_ = 0;
};

class SubscriptionChange final : public ListChange {
 public:
  SubscriptionChange(nodes::NodeStore& store, SubscriptionFetch fetch, std::string now,
                     std::function<void(const SubscriptionOutcome&)> done)
      : store_(store), fetch_(std::move(fetch)), now_(std::move(now)), done_(std::move(done)) {}

  bool change(StoreImage& image) override {
    // Returning false skips the write, yet finish() still runs and reports the failed fetch in its
    // turn.
    if (!fetch_.fetched) return false;
    imported_ = store_.subscription_into(image, fetch_.url, fetch_.read, now_);
    // An answer without nodes is not written to disk.
    return !fetch_.read.nodes.empty();
  }

  void finish(const std::optional<std::string>& error) override {
    if (error) {
      // Nothing of the refresh took: the list and the records are what the file holds.
      imported_.import.added = 0;
      imported_.replaced = 0;
      imported_.took_over = false;
      imported_.import.save_error = *error;
    }
    const SubscriptionOutcome outcome = subscription_outcome(fetch_, imported_);
    if (done_) done_(outcome);
  }

  // Must follow finish(), which still reads fetch_. The shared_ptr<void> remembers the real type,
  // so the nodes are destroyed properly wherever the last pointer goes.
  std::shared_ptr<void> leftovers() override {
    return std::make_shared<nodes::ImportResult>(std::move(fetch_.read));
  }

 private:
  nodes::NodeStore& store_;
  SubscriptionFetch fetch_;
  std::string now_;
  std::function<void(const SubscriptionOutcome&)> done_;
  SubscriptionImport imported_;
};

}  // namespace

std::shared_ptr<ListChange> import_change(ImportResult read, std::function<void(const ImportOutcome&)> done) {
  return std::make_shared<ImportChange>(std::move(read), std::move(done));
}

std::shared_ptr<ListChange> subscription_change(nodes::NodeStore& store, SubscriptionFetch fetch,
                                                std::string now,
                                                std::function<void(const SubscriptionOutcome&)> done) {
  return std::make_shared<SubscriptionChange>(store, std::move(fetch), std::move(now), std::move(done));
}

}  // namespace korvi::engine
