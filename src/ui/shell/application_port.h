#pragma once
#include <memory>

#include "engine/application.h"
#include "ui/shell/engine_port.h"

namespace korvi::ui {

// The window's one use of the Application.
class ApplicationPort final : public EnginePort {
 public:
  ApplicationPort(engine::ApplicationDisplays displays, engine::ApplicationOptions options);
  ~ApplicationPort() override;

  engine::Application* application() override { return app_.get(); }
  UiQueue& ui_queue() override { return app_->ui(); }
  void startup() override;
  void pump() override;
  void toggle_connection() override;
  void start_connecting() override;
  void update_public_ip() override;
  bool signed_in() override;
  bool banned() override;
  bool always_on() override;
  bool has_nodes() override;
  void refresh_account() override;
  void cancel_account_refresh() override;
  std::string saved_window_size() override;
  void save_window_size(const std::string& size) override;
  void set_closing_events() override;
  void finish_close() override;
  void emergency_cleanup() override;

 private:
  std::unique_ptr<engine::Application> app_;
};

}  // namespace korvi::ui
