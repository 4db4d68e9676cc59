#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "nodes/node_store.h"
#include "service/worker_gate.h"

namespace korvi::engine {

// A change of the node list large enough that the UI thread must not wait for it: an import, a
// subscription's answer.
class ListChange {
 public:
  virtual ~ListChange() = default;
  // On a worker, on a copy of the list; false when it changes nothing (nothing is written).
  virtual bool change(nodes::StoreImage& image) = 0;
  // The changed copy was written, but the list was saved again before it could take over: the
  // change is made again on a newer copy. What it needs for that is taken back from the old one.
  virtual void rebase(nodes::StoreImage& refused) { (void)refused; }
  // UI thread: the list holds the change, or nothing changed (error is then the save's failure).
  virtual void finish(const std::optional<std::string>& error) = 0;
  // After finish: what the change still holds of its nodes, handed over to be freed off the UI thread.
  virtual std::shared_ptr<void> leftovers() { return nullptr; }
};

// Runs list changes one after another: each is made on a copy and written to servers.json on a
// worker, and the copy becomes the list on the UI thread only once it is on disk. One at a time,
// so two changes never race for the list.
class ListCommits {
 public:
  ListCommits(nodes::NodeStore& store, std::shared_ptr<service::WorkerGate> gate,
              std::shared_ptr<std::atomic<int>> in_flight)
      : store_(store), gate_(std::move(gate)), in_flight_(std::move(in_flight)) {}

  // UI thread.
  void submit(std::shared_ptr<ListChange> change);
  bool busy() const { return running_ || !queue_.empty(); }

 private:
  void start(std::shared_ptr<ListChange> change);
  // UI thread, once the worker is done with the copy.
  void written(const std::shared_ptr<ListChange>& change, const std::shared_ptr<nodes::StoreImage>& image,
               bool changed, const std::optional<std::string>& error);
  void next();
  // Frees what a finished change leaves (a replaced list of 50,000 nodes takes milliseconds) on a worker.
  void drop_on_worker(std::shared_ptr<void> leftovers);

  nodes::NodeStore& store_;
  std::shared_ptr<service::WorkerGate> gate_;
  std::shared_ptr<std::atomic<int>> in_flight_;
  std::deque<std::shared_ptr<ListChange>> queue_;
  bool running_ = false;
};

}  // namespace korvi::engine
