#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/shell_display.h"
#include "app/ui_queue.h"
#include "nodes/app_state.h"
#include "platform/url_opener.h"
#include "service/update_display.h"
#include "service/usage_events.h"
#include "service/worker_gate.h"

namespace korvi::service {

inline constexpr const char* UPDATE_BUTTON_TEXT = "⬆  ПРОВЕРИТЬ ОБНОВЛЕНИЯ";

// "Установлена версия 1.6 · обновления с <host>": the label's starting text.
std::string update_label_start();

// The manual and the silent update check. UI-thread operations; requests on detached workers.
class UpdateCheck {
 public:
  // events may be null (no usage event is then posted).
  UpdateCheck(nodes::AppState& state, app::UiQueue& ui, UpdateDisplay& display, app::ShellDisplay& shell,
              platform::UrlOpener& opener, const UsageEvents* events);
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // The button's command in its current state.
  void press_update_button();

  void _check_updates_async();
  void _on_update_result(const std::optional<app::json>& answer, const std::string& base);
  void _silent_update_check();
  void _notify_update(const std::string& latest, const std::string& url);
  void _open_update();

  bool _checking_update = false;
  std::string _update_url;
  bool download_ready() const { return download_ready_; }
  int workers_in_flight() const { return in_flight_->load(); }

 private:
  // The answer's `download` when it is a web address, else base + "/download".
  static std::string download_url(const app::json& answer, const std::string& base);
  std::string base_url() const;
  void show_download_button(const std::string& latest);
  void start_worker(std::function<void()> work);

  nodes::AppState& state_;
  UpdateDisplay& display_;
  app::ShellDisplay& shell_;
  platform::UrlOpener& opener_;
  const UsageEvents* events_;
  bool download_ready_ = false;
  std::shared_ptr<WorkerGate> gate_;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace korvi::service
