#pragma once
// An engine for the window's tests: it records what the window asks of it, in order, and answers
// from fields a test sets.
#include <deque>
#include <functional>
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

  engine::Application* application() override { return nullptr; }
  app::UiQueue& ui_queue() override { return queue; }

  void startup() override { calls.push_back("startup"); }
  void schedule_always_on_start() override { calls.push_back("always_on"); }
  void drain_ui() override { queue.drain(64); }
  void run_timers() override {}
  std::optional<std::string> saved_window_size() override { return window_size; }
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
  std::optional<std::string> change_switches(const nodes::Switches& switches) override {
    calls.push_back("change_switches");
    source.set_switches(switches);
    return save_error;
  }

  bool check_tunnel(std::function<void(const engine::TunnelCheckResult&)> done) override {
    calls.push_back("check_tunnel");
    if (tunnel_done) return false;
    tunnel_done = std::move(done);
    return true;
  }
  bool tunnel_check_running() override { return static_cast<bool>(tunnel_done); }
  void press_update_button() override { calls.push_back("update_button"); }
};

}  // namespace korvi::ui::testing
