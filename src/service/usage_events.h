#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"
#include "nodes/app_state.h"
#include "nodes/server_node.h"
#include "platform/os_info.h"

namespace korvi::service {

using ExtraFields = std::vector<std::pair<std::string, app::json>>;
// The protocol label of a node, as the share-link writer names it.
using ProtoLabel = std::function<std::string(const nodes::ServerNode&)>;

// Anonymous usage events: built from the state on the calling thread, sent by a detached worker.
class UsageEvents {
 public:
  UsageEvents(nodes::AppState& state, platform::OsInfo& os, ProtoLabel proto_label);

  // The record as it is sent; read on the UI thread.
  app::json build_event(const std::string& kind, const ExtraFields& extra = {}) const;
  // Returns at once; the answer is ignored and nothing retries.
  void _cloud_post(const std::string& kind, const ExtraFields& extra = {}) const;
  // Events still being sent (a short-lived process waits for them before it ends).
  int posts_in_flight() const { return in_flight_->load(); }

 private:
  nodes::AppState& state_;
  platform::OsInfo& os_;
  ProtoLabel proto_label_;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace korvi::service
