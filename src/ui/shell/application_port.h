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

 private:
  // Sole owner: the pointer returned by application() is valid only while this port lives.
  std::unique_ptr<engine::Application> app_;
};

}  // namespace korvi::ui
