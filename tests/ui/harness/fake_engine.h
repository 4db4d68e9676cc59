/*
 * Answers the window through EnginePort from memory. Requests a test may want to see add a line to
 * one shared list, and queries return public fields the test can change between calls. Status,
 * switches and the home page's readings come from the same LocalSource, so a switch changed
 * through the port shows there at once. A recorded sign-in, node selection or deletion leaves the
 * fields as they were; the test changes them itself.
 */
#pragma once
// An engine for the window's tests: it records what the window asks of it, in order, and answers
// from fields a test sets.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui_queue.h"
#include "nodes/app_state.h"
#include "service/account_view.h"
#include "ui/harness/local_source.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui::testing {

class FakeEngine final : public EnginePort {
 public:
  // One list for all recording methods, so a test can check the order across different requests.
  // Arguments follow the name after a space, as in "select 2". Some methods, such as drain_ui()
  // and refresh_subscriptions(), leave no entry.
  std::vector<std::string> calls;
  app::UiQueue queue;
  bool is_signed_in = true;
  std::optional<std::string> window_size;
  std::function<void()> on_finish_close;
  LocalSource source;  // the home page's state, set by hand
  std::deque<double> speeds;
  service::AccountCard account = service::account_card(nodes::AppState{});
  std::string device;
  std::optional<std::string> save_error;
  // The tunnel check's done, kept until the test answers it; absent while none runs.
  std::function<void(const engine::TunnelCheckResult&)> tunnel_done;

  app::UiQueue& ui_queue() override { return queue; }

  void startup() override { calls.push_back("startup"); }
  void schedule_always_on_start() override { calls.push_back("always_on"); }
  void drain_ui() override { queue.drain(64); }
  void run_timers() override {}
  std::optional<std::string> saved_window_size() override { return window_size; }
  // The entry is added before the hook runs, so the hook already finds it in calls. An unset hook
  // is skipped, since calling an empty std::function throws.
  void finish_close(const std::string& size) override {
    calls.push_back("finish_close " + size);
    if (on_finish_close) on_finish_close();
  }
  void emergency_cleanup() override { calls.push_back("emergency_cleanup"); }
  void post_usage_event(const std::string& kind) override { calls.push_back("usage " + kind); }
  void silent_update_check() override { calls.push_back("silent_update_check"); }

  void toggle_connection() override { calls.push_back("toggle"); }
  void update_public_ip() override { calls.push_back("update_ip"); }
  void repair_network() override { calls.push_back("repair"); }
  engine::StatusView status() override { return source.status(); }
  ConnectionSource& connection_source() override { return source; }
  std::deque<double> speed_history() override { return speeds; }

  bool signed_in() override { return is_signed_in; }
  void sign_in(const std::string& login, const std::string& password) override {
    calls.push_back("sign_in " + login + " " + password);
  }
  void sign_out() override { calls.push_back("sign_out"); }
  void refresh_account() override { calls.push_back("refresh_account"); }
  void refresh_status_line() override { calls.push_back("status_line"); }
  void open_account_page() override { calls.push_back("account_page"); }
  void open_register_page() override { calls.push_back("register_page"); }
  service::AccountCard account_card() override { return account; }
  std::string device_id() override { return device; }

  nodes::Switches switches() override { return source.switches(); }
  // The switches are applied before save_error is returned and are not rolled back: with an error
  // set, the window gets the error while source already holds the new values.
  std::optional<std::string> change_switches(const nodes::Switches& switches) override {
    calls.push_back("change_switches");
    source.set_switches(switches);
    return save_error;
  }

  // The stored callback doubles as the running flag. A second request while it is held is recorded
  // but refused, and its callback is dropped. Calling tunnel_done does not empty it, so a test
  // that answers must also reset it, or tunnel_check_running() stays true.
  bool check_tunnel(std::function<void(const engine::TunnelCheckResult&)> done) override {
    calls.push_back("check_tunnel");
    if (tunnel_done) return false;
    tunnel_done = std::move(done);
    return true;
  }
  bool tunnel_check_running() override { return static_cast<bool>(tunnel_done); }
  void press_update_button() override { calls.push_back("update_button"); }

  // ---- Servers page: nodes in memory, actions recorded ----
  std::vector<nodes::ServerNode> nodes;
  std::map<std::string, engine::NodeLive> live;
  engine::NodeViewState view;  // count follows nodes
  // Works on a copy, so view keeps what the test put there. An active index outside the list
  // becomes 0: with three nodes, 5 or -1 gives 0. An empty list also gives 0, with count 0.
  engine::NodeViewState node_view_state() override {
    engine::NodeViewState v = view;
    v.count = static_cast<int>(nodes.size());
    if (v.active < 0 || v.active >= v.count) v.active = 0;
    return v;
  }
  void read_nodes(const NodeVisitor& each) override {
    for (std::size_t i = 0; i < nodes.size(); ++i) each(static_cast<int>(i), nodes[i]);
  }
  // Visits in the order of the indices, repeats included, and skips those out of range: with three
  // nodes, {2, 7, 0} visits 2, then 0.
  void read_nodes(const std::vector<int>& indices, const NodeVisitor& each) override {
    for (int i : indices)
      if (i >= 0 && static_cast<std::size_t>(i) < nodes.size()) each(i, nodes[static_cast<std::size_t>(i)]);
  }
  // Returns one entry per key in the order asked, so the caller can match them by position. A key
  // missing from live gets a default entry and is not added to the map.
  std::vector<engine::NodeLive> node_live(const std::vector<std::string>& keys) override {
    std::vector<engine::NodeLive> out;
    for (const auto& key : keys) {
      auto it = live.find(key);
      out.push_back(it == live.end() ? engine::NodeLive{} : it->second);
    }
    return out;
  }
  std::optional<std::string> node_share_link(int index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) return std::nullopt;
    return "link " + std::to_string(index);
  }
  void select_node(int index) override { calls.push_back("select " + std::to_string(index)); }
  void delete_node(int index) override { calls.push_back("delete " + std::to_string(index)); }
  void set_auto_node(bool on) override { calls.push_back(on ? "auto on" : "auto off"); }
  void ping_all() override { calls.push_back("ping_all"); }
  nodes::ImportOutcome import_text(std::string_view) override {
    calls.push_back("import");
    return {};
  }
  // The callback runs before this returns, with an empty outcome; the text is not parsed and nodes
  // stays unchanged.
  bool import_text_in_background(std::string,
                                 std::function<void(const nodes::ImportOutcome&)> done) override {
    calls.push_back("import in background");
    if (done) done({});
    return true;
  }
  // Refuses after recording the address; the callback is dropped and never called.
  bool subscribe(const std::string& url, SubscriptionDone) override {
    calls.push_back("subscribe " + url);
    return false;
  }
  bool refresh_subscriptions(SubscriptionDone) override { return false; }
  bool subscriptions_running() override { return false; }
  bool has_subscriptions() override { return false; }
  std::vector<nodes::UnreadableSubscription> unreadable_subscriptions() override { return {}; }
  nodes::UnreadableRemoval remove_unreadable_subscriptions() override { return {}; }
  std::optional<std::string> import_dir() override { return std::nullopt; }
  void remember_import_dir(const std::string&) override {}
  bool measure_real_delay(const std::vector<int>& indices,
                          std::function<void(const std::string&, const engine::RealDelayResult&)>,
                          std::function<void()>) override {
    calls.push_back("real_delay " + std::to_string(indices.size()));
    return false;
  }
  bool real_delay_running() override { return false; }
  // Both functions run on the caller's thread before this returns, work first, so done can use its
  // result. Neither may be empty.
  void run_in_background(std::function<void()> work, std::function<void()> done) override {
    work();
    done();
  }
};

}  // namespace korvi::ui::testing
