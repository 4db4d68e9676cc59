#pragma once
// An engine for the window's tests: it records what the window asks of it, in order.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui_queue.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui::testing {

class FakeEngine final : public EnginePort {
 public:
  std::vector<std::string> calls;
  app::UiQueue queue;
  bool is_signed_in = true;
  std::optional<std::string> window_size;
  std::function<void()> on_finish_close;

  engine::Application* application() override { return nullptr; }
  app::UiQueue& ui_queue() override { return queue; }
  void startup() override { calls.push_back("startup"); }
  void schedule_always_on_start() override { calls.push_back("always_on"); }
  void drain_ui() override { queue.drain(64); }
  void run_timers() override {}
  void toggle_connection() override { calls.push_back("toggle"); }
  void update_public_ip() override { calls.push_back("update_ip"); }
  bool signed_in() override { return is_signed_in; }
  std::optional<std::string> saved_window_size() override { return window_size; }
  void finish_close(const std::string& size) override {
    calls.push_back("finish_close " + size);
    if (on_finish_close) on_finish_close();
  }
  void emergency_cleanup() override { calls.push_back("emergency_cleanup"); }
};

}  // namespace korvi::ui::testing
