#pragma once
#include <memory>

#include "engine/application.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui {

// The window's one use of the Application.
class ApplicationPort final : public EnginePort {
 public:
  ApplicationPort(engine::ApplicationDisplays displays, engine::ApplicationPlatform platform,
                  engine::ApplicationOptions options);
  ~ApplicationPort() override;

  engine::Application* application() override { return app_.get(); }
  app::UiQueue& ui_queue() override { return app_->ui(); }
  void startup() override { app_->startup(); }
  void schedule_always_on_start() override { app_->schedule_always_on_start(); }
  void drain_ui() override { app_->ui().drain(64); }
  void run_timers() override { app_->timers().run_due(); }
  void toggle_connection() override { app_->toggle(); }
  void update_public_ip() override { app_->refresh_public_ip(); }
  bool signed_in() override { return app_->signed_in(); }
  std::optional<std::string> saved_window_size() override { return app_->settings().window(); }
  void finish_close(const std::string& window_size) override { app_->finish_close(window_size); }
  void emergency_cleanup() override { app_->emergency_cleanup(); }

  // ---- Servers page ----
  engine::NodeViewState node_view_state() override { return app_->node_view_state(); }
  void read_nodes(const NodeVisitor& each) override { app_->read_nodes(each); }
  void read_nodes(const std::vector<int>& indices, const NodeVisitor& each) override {
    app_->read_nodes(indices, each);
  }
  std::vector<engine::NodeLive> node_live(const std::vector<std::string>& keys) override {
    return app_->node_live(keys);
  }
  std::optional<std::string> node_share_link(int index) override { return app_->node_share_link(index); }
  void select_node(int index) override { app_->select_node(index); }
  void delete_node(int index) override { app_->delete_node(index); }
  void set_auto_node(bool enabled) override { app_->set_auto_node(enabled); }
  void ping_all() override { app_->ping_all(); }
  nodes::ImportOutcome import_text(std::string_view text) override { return app_->import_text(text, false); }
  bool import_text_in_background(std::string text,
                                 std::function<void(const nodes::ImportOutcome&)> done) override {
    return app_->import_text_in_background(std::move(text), std::move(done));
  }
  bool subscribe(const std::string& url, SubscriptionDone done) override {
    return app_->subscribe(url, std::move(done));
  }
  bool refresh_subscriptions(SubscriptionDone done) override {
    return app_->refresh_subscriptions(std::move(done));
  }
  bool subscriptions_running() override { return app_->subscriptions_running(); }
  bool has_subscriptions() override { return !app_->subscriptions().empty(); }
  std::vector<nodes::UnreadableSubscription> unreadable_subscriptions() override {
    return app_->unreadable_subscriptions();
  }
  nodes::UnreadableRemoval remove_unreadable_subscriptions() override {
    return app_->remove_unreadable_subscriptions();
  }
  std::optional<std::string> import_dir() override { return app_->settings().import_dir(); }
  void remember_import_dir(const std::string& dir) override {
    app_->settings().set_import_dir(dir);
    (void)app_->settings().save();
  }
  bool measure_real_delay(const std::vector<int>& indices,
                          std::function<void(const std::string& key, const engine::RealDelayResult&)> shown,
                          std::function<void()> done) override {
    return app_->measure_real_delay(indices, std::move(shown), std::move(done));
  }
  bool real_delay_running() override { return app_->real_delay_running(); }
  void run_in_background(std::function<void()> work, std::function<void()> done) override {
    app_->run_in_background(std::move(work), std::move(done));
  }
  // ---- end of the servers page ----

 private:
  std::unique_ptr<engine::Application> app_;
};

}  // namespace korvi::ui
