#include "engine/list_commits.h"

#include <utility>
#include <vector>

namespace korvi::engine {

void ListCommits::submit(std::shared_ptr<ListChange> change) {
  if (running_) {
    queue_.push_back(std::move(change));
    return;
  }
  running_ = true;
  start(std::move(change));
}

void ListCommits::start(std::shared_ptr<ListChange> change) {
  auto work = [this, change] {
    auto image = std::make_shared<nodes::StoreImage>(store_.image());
    const bool changed = change->change(*image);
    std::optional<std::string> error;
    if (changed) error = store_.write_image(*image);
    return [this, change, image, changed, error] { written(change, image, changed, error); };
  };
  auto gate = gate_;
  const bool started =
      service::start_detached(in_flight_, [gate, work] { service::WorkerGate::post(gate, work()); });
  // Without a thread the change is made here, late rather than never.
  if (!started) work()();
}

void ListCommits::written(const std::shared_ptr<ListChange>& change,
                          const std::shared_ptr<nodes::StoreImage>& image, bool changed,
                          const std::optional<std::string>& error) {
  if (changed && !error && !store_.adopt(*image)) {
    change->rebase(*image);
    start(change);
    return;
  }
  change->finish(changed ? error : std::nullopt);
  // After an adoption the copy holds the old list.
  drop_on_worker(std::make_shared<std::vector<nodes::ServerNode>>(std::move(image->servers)));
  drop_on_worker(change->leftovers());
  next();
}

void ListCommits::drop_on_worker(std::shared_ptr<void> leftovers) {
  if (!leftovers) return;
  // The worker's copy of the pointer is the only one once this returns.
  service::start_detached(in_flight_, [leftovers = std::move(leftovers)]() mutable { leftovers.reset(); });
}

void ListCommits::next() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  auto change = std::move(queue_.front());
  queue_.pop_front();
  start(std::move(change));
}

}  // namespace korvi::engine
