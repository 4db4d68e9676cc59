/*
 * Forwards the calls of the window and its pages to one engine Application, so that the UI code
 * can work against two interfaces instead of the engine's class. ApplicationPort owns the
 * Application and lends out an ApplicationSource that refers to the same object, so both see the
 * same state. Many methods are a single call; others first pick a part of the Application, such as
 * its settings, counters, timers or UI queue, fix an argument or turn an answer round.
 */
#pragma once
#include <memory>

#include "engine/application.h"
#include "ui/pages/connection_source.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui {

// The home page's connection display over the Application.
class ApplicationSource final : public ConnectionSource {
 public:
  explicit ApplicationSource(engine::Application& app) : app_(app) {}
  nodes::AppState& state() override { return app_.state(); }
  engine::SessionTick tick(double now) override { return app_.tick(now); }
  std::deque<double> down_history() override { return app_.counters().speed_history(); }
  std::deque<double> up_history() override { return app_.counters().upload_history(); }
  engine::Diagnostics diagnostics() override { return app_.diagnostics(); }
  std::optional<std::string> save_settings() override { return app_.settings().save(); }
  void select_node(int index) override { app_.select_node(index); }

 private:
  // Borrowed: the Application must outlive this object.
  engine::Application& app_;
};

// The window's one use of the Application.
class ApplicationPort final : public EnginePort {
 public:
  ApplicationPort(engine::ApplicationDisplays displays, engine::ApplicationPlatform platform,
                  engine::ApplicationOptions options);
  ~ApplicationPort() override;

  // The Application itself, for the program's start and the tests that drive the engine.
  engine::Application& app() { return *app_; }

  // The same queue that drain_ui() works off: MainWindow::ui() posts to it and the window's pump
  // drains it.
  app::UiQueue& ui_queue() override { return app_->ui(); }

  void startup() override { app_->startup(); }
  void schedule_always_on_start() override { app_->schedule_always_on_start(); }
  void drain_ui() override { app_->ui().drain(64); }
  // The engine's timers have no clock of their own here: a due timer waits for the next call,
  // which MainWindow::run_engine_timers() repeats with PUMP_MS in between.
  void run_timers() override { app_->timers().run_due(); }
  // May be empty; the window then passes an empty text to window_size_from_setting().
  std::optional<std::string> saved_window_size() override { return app_->settings().window(); }
  void finish_close(const std::string& window_size) override { app_->finish_close(window_size); }
  void emergency_cleanup() override { app_->emergency_cleanup(); }
  void post_usage_event(const std::string& kind) override { app_->post_usage_event(kind); }
  void silent_update_check() override { app_->silent_update_check(); }

  void toggle_connection() override { app_->toggle(); }
  void cancel_pending_connect() override { app_->cancel_pending_connect(); }
  void update_public_ip() override { app_->refresh_public_ip(); }
  void repair_network() override { app_->repair_network(); }
  engine::StatusView status() override { return app_->status(); }
  // Gives the same object at every call. It belongs to the port, so a page must not use it after
  // the port has gone.
  ConnectionSource& connection_source() override { return source_; }
  // The same counter history that source_ gives as down_history().
  std::deque<double> speed_history() override { return app_->counters().speed_history(); }

  bool signed_in() override { return app_->signed_in(); }
  void sign_in(const std::string& login, const std::string& password) override {
    app_->sign_in(login, password);
  }
  void sign_out() override { app_->sign_out(); }
  void refresh_account() override { app_->refresh_account(); }
  void refresh_status_line() override { app_->refresh_status_line(); }
  void open_account_page() override { app_->open_account_page(); }
  void open_register_page() override { app_->open_register_page(); }
  service::AccountCard account_card() override { return app_->account_card(); }
  std::string device_id() override { return app_->settings().device_id(); }

  nodes::Switches switches() override { return app_->settings().switches(); }
  // Takes a whole set of switches, not a single key, so a caller that wants to change one starts
  // from the set that switches() returns.
  std::optional<std::string> change_switches(const nodes::Switches& switches) override {
    return app_->change_switches(switches);
  }

  // The returned bool is the engine's own answer, handed on unchanged; done is moved into the
  // engine, so the caller's copy is not needed afterwards.
  bool check_tunnel(std::function<void(const engine::TunnelCheckResult&)> done) override {
    return app_->check_tunnel(std::move(done));
  }
  bool tunnel_check_running() override { return app_->tunnel_check_running(); }
  void press_update_button() override { app_->press_update_button(); }
  service::LogSources log_sources() override { return app_->log_sources(); }

  // ---- Servers page ----
  engine::NodeViewState node_view_state() override { return app_->node_view_state(); }
  void read_nodes(const NodeVisitor& each) override { app_->read_nodes(each); }
  // The indices go on as they came; nothing is checked against the node list here.
  void read_nodes(const std::vector<int>& indices, const NodeVisitor& each) override {
    app_->read_nodes(indices, each);
  }
  // Takes node keys, where select_node(), delete_node() and the other calls around it take
  // indices.
  std::vector<engine::NodeLive> node_live(const std::vector<std::string>& keys) override {
    return app_->node_live(keys);
  }
  std::optional<std::string> node_share_link(int index) override { return app_->node_share_link(index); }
  void select_node(int index) override { app_->select_node(index); }
  void delete_node(int index) override { app_->delete_node(index); }
  void set_auto_node(bool enabled) override { app_->set_auto_node(enabled); }
  void ping_all() override { app_->ping_all(); }
  // The second argument is fixed to false, so users of the port have no say in it.
  nodes::ImportOutcome import_text(std::string_view text) override { return app_->import_text(text, false); }
  // Takes the text by value, unlike import_text() with its view: the port has its own string to
  // move on, and the caller's may go as soon as the call returns.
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
  // Turns the engine's list into a yes or no: an empty list gives false.
  bool has_subscriptions() override { return !app_->subscriptions().empty(); }
  std::vector<nodes::UnreadableSubscription> unreadable_subscriptions() override {
    return app_->unreadable_subscriptions();
  }
  nodes::UnreadableRemoval remove_unreadable_subscriptions() override {
    return app_->remove_unreadable_subscriptions();
  }
  std::optional<std::string> import_dir() override { return app_->settings().import_dir(); }
  void remember_import_dir(const std::string& dir) override {
    // Set first and saved straight after, so the save includes the new folder. The result of
    // save() is dropped, so the caller is not told how the write went.
    app_->settings().set_import_dir(dir);
    (void)app_->settings().save();
  }
  // shown is given a node's key and a result, while done takes no arguments; both are moved into
  // the engine, and the bool is its answer.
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
  // Must stay declared above source_, which is initialised from *app_. Members are built in the
  // order of declaration and destroyed in reverse, so the source also goes before the Application
  // it refers to.
  std::unique_ptr<engine::Application> app_;
  ApplicationSource source_{*app_};
};

}  // namespace korvi::ui
