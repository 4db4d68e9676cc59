/*
 * Keeps a firewall plan in memory and answers the interface's calls from it. One mutex guards the
 * state in each method, so calls may come from several threads. A failure or a table can be
 * preset.
 */
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/firewall.h"

namespace korvi::platform {

// In memory: the table is the last plan applied; fail makes every apply fail that way.
class FakeFirewall final : public Firewall {
 public:
  FirewallOutcome apply(const FirewallPlan& plan) override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so refused calls count too; a refusal leaves the earlier
    // table in place.
    ++applies_;
    if (fail_ != FirewallFailure::none) return {fail_, "fake"};
    table_ = plan;
    return {};
  }
  FirewallOutcome remove() override {
    std::lock_guard lock(mutex_);
    ++removes_;
    table_.reset();
    return {};
  }
  FirewallStatus status() override {
    std::lock_guard lock(mutex_);
    FirewallStatus s;
    s.present = table_.has_value();
    if (table_)
      for (const auto& n : table_->nodes) s.rules.push_back(n.host + ":" + std::to_string(n.port));
    return s;
  }

  // Stays in force until set to none; only apply looks at it.
  void fail_with(FirewallFailure f) {
    std::lock_guard lock(mutex_);
    fail_ = f;
  }
  std::optional<FirewallPlan> table() const {
    std::lock_guard lock(mutex_);
    return table_;
  }
  // Sets the table past the preset failure and the apply count.
  void leave_table(FirewallPlan plan) {
    std::lock_guard lock(mutex_);
    table_ = std::move(plan);
  }
  int applies() const {
    std::lock_guard lock(mutex_);
    return applies_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FirewallPlan> table_;
  FirewallFailure fail_ = FirewallFailure::none;
  int applies_ = 0;
  int removes_ = 0;
};

}  // namespace korvi::platform
