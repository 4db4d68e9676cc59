/*
 * Puts a store of three trojan nodes, a.example to c.example, behind a commit list and a worker
 * gate, with a shared count of the work in flight. A test can wrap a change so that it stops on
 * the thread that runs it, do other steps meanwhile, then let it go and compare the hosts in
 * order. It has to wait for the change to be entered before those steps, since nothing else tells
 * it that the change has begun.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui_queue.h"
#include "engine/list_changes.h"
#include "engine/list_commits.h"
#include "service/worker_gate.h"
#include "test_support/service_displays.h"
#include "unit/nodes_store/store_fixture.h"

namespace korvi::test {

inline nodes::ServerNode trojan_node(const std::string& host) {
  return nodes::ServerNode(app::json{{"ip", host}, {"port", 443}, {"proto", "trojan"}, {"pass", "p"}});
}

inline std::vector<std::string> hosts_of(const std::vector<nodes::ServerNode>& servers) {
  std::vector<std::string> out;
  for (const auto& node : servers) out.push_back(nodes::field(node, "ip"));
  return out;
}

inline std::vector<std::string> hosts_of(const app::json& file) {
  std::vector<std::string> out;
  for (const auto& node : file["servers"]) out.push_back(node.value("ip", std::string()));
  return out;
}

// Holds a change on its worker, after its copy was taken, until the test lets it go.
class HeldChange : public engine::ListChange {
 public:
  explicit HeldChange(std::shared_ptr<engine::ListChange> inner) : inner_(std::move(inner)) {}

  // The inner change runs after the lock is dropped. released_ is never set back, so a release()
  // that came first is not lost, and a later call passes straight through.
  bool change(nodes::StoreImage& image) override {
    {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return inner_->change(image);
  }
  void rebase(nodes::StoreImage& refused) override {
    ++rebases;
    inner_->rebase(refused);
  }
  void finish(const std::optional<std::string>& error) override {
    inner_->finish(error);
    // Set after the inner call, so it is true only once the inner finish has returned.
    finished = true;
  }

  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::atomic<int> rebases{0};
  bool finished = false;

 private:
  std::shared_ptr<engine::ListChange> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

class ListCommitsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    write_text(servers_file(),
               R"({"servers": [{"ip": "a.example", "port": 443, "proto": "trojan", "pass": "p"},
                               {"ip": "b.example", "port": 443, "proto": "trojan", "pass": "p"},
                               {"ip": "c.example", "port": 443, "proto": "trojan", "pass": "p"}],
                   "device_id": "0123456789abcdef0123"})");
    load(&store);
    commits = std::make_unique<engine::ListCommits>(*store, gate, in_flight);
  }
  void TearDown() override {
    // Waits on the ui queue for the count to reach zero before the gate closes, so that results
    // still on their way can arrive.
    pump_until(ui, [this] { return in_flight->load() == 0; });
    gate->close();
  }

  // Members go in reverse order: commits before the store it was built from, and the queue last,
  // since the gate was built on it.
  app::UiQueue ui;
  std::shared_ptr<service::WorkerGate> gate = std::make_shared<service::WorkerGate>(ui);
  std::shared_ptr<std::atomic<int>> in_flight = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<nodes::NodeStore> store;
  std::unique_ptr<engine::ListCommits> commits;
};

}  // namespace korvi::test
