#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/shell_display.h"
#include "app/ui_queue.h"
#include "nodes/app_state.h"
#include "platform/url_opener.h"
#include "service/account_display.h"
#include "service/ui_timers.h"
#include "service/worker_gate.h"

namespace korvi::service {

inline constexpr int AUTH_REFRESH_MS = 120000;

struct AccountHooks {
  // Writes servers.json from the state (the token in protected form); false when it failed.
  std::function<bool()> save_servers;
  // Ends a live or starting connection.
  std::function<void()> disconnect;
  // The connect toggle, run when a sign-in resumes a connect the user asked for.
  std::function<void()> toggle_connect;
};

// The sign-in session. Every operation runs on the UI thread; service calls run on detached
// workers that get copies of their inputs and return through the UI queue.
class AccountSession {
 public:
  AccountSession(nodes::AppState& state, app::UiQueue& ui, AccountDisplay& display, app::ShellDisplay& shell,
                 UiTimers& timers, platform::UrlOpener& opener, AccountHooks hooks);
  ~AccountSession();
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  bool _account_logged_in() const { return !state_.auth_token.empty(); }

  // The form's texts as typed; the login is trimmed, the password sent as it is.
  void _do_login(const std::string& login_typed, const std::string& password);
  void _on_login_result(const std::optional<app::json>& answer, const std::string& typed_login);
  // False when a field could not be converted; the fields before it keep their new values.
  bool _apply_auth_status(const app::json& answer);

  void _refresh_account_async();
  void _on_account_result(const std::optional<app::json>& answer, const std::string& token);

  void _schedule_auth_refresh();
  void _auth_refresh_tick();
  // The closing sequence stops the periodic refresh.
  void cancel_auth_refresh();

  void _do_logout();
  void _logout_local(const std::string& message);

  void _refresh_vip_async();
  void _apply_vip_info(const std::optional<app::json>& answer, const std::string& token);

  void _open_account_page();
  void _open_register_page();
  void _focus_login();
  void _show_login_error(const std::string& text);
  void _refresh_account_ui();

  // Set by the connect gate when it sends a signed-out user to sign in; the next successful
  // sign-in then connects.
  bool _pending_after_login = false;
  std::optional<UiTimers::TimerId> _auth_refresh_job;

  // Service calls still under way (for loops that must wait for them, such as the CLI).
  int workers_in_flight() const { return in_flight_->load(); }

 private:
  std::string base_url() const;
  void start_worker(std::function<void()> work);

  nodes::AppState& state_;
  app::UiQueue& ui_;
  AccountDisplay& display_;
  app::ShellDisplay& shell_;
  UiTimers& timers_;
  platform::UrlOpener& opener_;
  AccountHooks hooks_;
  std::shared_ptr<WorkerGate> gate_;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace korvi::service
