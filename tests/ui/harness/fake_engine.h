#pragma once
// An engine for the window's tests: it records what the window asks of it, in order.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui_queue.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui::testing {

class FakeEngine final : public EnginePort {
 public:
  std::vector<std::string> calls;
  UiQueue queue;
  bool is_signed_in = true;
  bool is_banned = false;
  bool is_always_on = false;
  bool nodes = true;
  std::string window_size;
  std::function<void()> teardown;  // runs inside finish_close

  engine::Application* application() override { return nullptr; }
  UiQueue& ui_queue() override { return queue; }
  void startup() override { calls.push_back("startup"); }
  void pump() override { queue.drain(64); }
  void toggle_connection() override { calls.push_back("toggle"); }
  void start_connecting() override { calls.push_back("start_connecting"); }
  void update_public_ip() override { calls.push_back("update_ip"); }
  bool signed_in() override { return is_signed_in; }
  bool banned() override { return is_banned; }
  bool always_on() override { return is_always_on; }
  bool has_nodes() override { return nodes; }
  void refresh_account() override { calls.push_back("refresh_account"); }
  void cancel_account_refresh() override { calls.push_back("cancel_refresh"); }
  std::string saved_window_size() override { return window_size; }
  void save_window_size(const std::string& size) override {
    calls.push_back("save_window " + size);
    window_size = size;
  }
  void set_closing_events() override { calls.push_back("events"); }
  void finish_close() override {
    calls.push_back("teardown");
    if (teardown) teardown();
  }
  void emergency_cleanup() override { calls.push_back("emergency_cleanup"); }
};

}  // namespace korvi::ui::testing
