#include "ui/shell/application_port.h"

#include <mutex>

#include "nodes/node_store.h"
#include "service/account_session.h"

namespace korvi::ui {

ApplicationPort::ApplicationPort(engine::ApplicationDisplays displays, engine::ApplicationOptions options)
    : app_(std::make_unique<engine::Application>(displays, std::move(options))) {}

ApplicationPort::~ApplicationPort() = default;

void ApplicationPort::startup() {
  app_->startup();
}

void ApplicationPort::pump() {
  app_->pump();
}

void ApplicationPort::toggle_connection() {
  app_->connect()._toggle();
}

void ApplicationPort::start_connecting() {
  app_->connect()._start_connecting();
}

void ApplicationPort::update_public_ip() {
  // The Application does not offer the public-IP lookup on its own yet; F5 waits for it.
}

bool ApplicationPort::signed_in() {
  return app_->account()._account_logged_in();
}

bool ApplicationPort::banned() {
  return app_->state().auth_banned.load();
}

bool ApplicationPort::always_on() {
  return app_->state().always_on_mode.load();
}

bool ApplicationPort::has_nodes() {
  auto& state = app_->state();
  std::lock_guard lock(state._state_lock);
  return !state.servers.empty();
}

void ApplicationPort::refresh_account() {
  app_->account()._refresh_account_async();
}

void ApplicationPort::cancel_account_refresh() {
  app_->account().cancel_auth_refresh();
}

std::string ApplicationPort::saved_window_size() {
  auto& state = app_->state();
  std::lock_guard lock(state._state_lock);
  auto it = state._raw_settings.find("window");
  if (it == state._raw_settings.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

void ApplicationPort::save_window_size(const std::string& size) {
  auto& state = app_->state();
  {
    std::lock_guard lock(state._state_lock);
    state._raw_settings["window"] = size;
  }
  app_->nodes().save_servers();
}

void ApplicationPort::set_closing_events() {
  app_->state()._app_closing.set();
  app_->state()._monitor_stop.set();
}

void ApplicationPort::finish_close() {
  app_->finish_close();
}

void ApplicationPort::emergency_cleanup() {
  app_->emergency_cleanup();
}

}  // namespace korvi::ui
