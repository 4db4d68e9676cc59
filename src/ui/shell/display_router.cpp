#include "ui/shell/display_router.h"

#include <variant>

#include "ui/shell/notifier.h"

namespace korvi::ui {

std::string page_key(app::Page page) {
  switch (page) {
    case app::Page::home:
      return "home";
    case app::Page::account:
      return "account";
  }
  return "home";  // not reached: the switch names every page
}

engine::ApplicationDisplays DisplayRouter::displays() {
  return engine::ApplicationDisplays::of(*this);
}

void DisplayRouter::show(const engine::ConnectionEvent& event) {
  if (delegates_.connect) delegates_.connect->show(event);
  if (notices_) {
    if (auto* c = std::get_if<engine::Connected>(&event.change))
      notices_->connected(c->geo);
    else if (auto* f = std::get_if<engine::ConnectFailed>(&event.change))
      notices_->failed(f->error);
    else if (std::holds_alternative<engine::Disconnected>(event.change))
      notices_->disconnected();
    else if (auto* l = std::get_if<engine::TunnelLost>(&event.change))
      notices_->lost(l->reconnect_attempt, l->traffic_held);
  }
  // A candidate's progress changes only the subtitle: the tray keeps its look.
  if (!std::holds_alternative<engine::TryProgress>(event.change)) state_changed();
}
void DisplayRouter::_refresh_active_server_info() {
  if (delegates_.connect) delegates_.connect->_refresh_active_server_info();
  state_changed();
}
void DisplayRouter::_refresh_diagnostics() {
  if (delegates_.connect) delegates_.connect->_refresh_diagnostics();
}
void DisplayRouter::_render_server_list() {
  if (delegates_.nodes) delegates_.nodes->_render_server_list();
}

// The two receivers are tested separately, so the card labels refresh even when no latency display
// is registered.
void DisplayRouter::_apply_latency(std::optional<int> ms) {
  if (delegates_.latency) delegates_.latency->_apply_latency(ms);
  // Showing the active node's latency ends with the cards' labels.
  if (delegates_.ping_labels) delegates_.ping_labels->_refresh_ping_labels();
}
// Both receivers have a method of this name, and both must run: one belongs to the latency
// display, the other to the cards.
void DisplayRouter::_refresh_ping_labels() {
  if (delegates_.latency) delegates_.latency->_refresh_ping_labels();
  if (delegates_.ping_labels) delegates_.ping_labels->_refresh_ping_labels();
}

void DisplayRouter::_render_visible_server_list() {
  if (delegates_.nodes) delegates_.nodes->_render_visible_server_list();
}
void DisplayRouter::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  if (delegates_.geo) delegates_.geo->_ui_set_my_ip(ip, country);
}

void DisplayRouter::clear_password_field() {
  if (delegates_.account) delegates_.account->clear_password_field();
}
void DisplayRouter::set_login_error(const std::string& text, app::Tone tone) {
  if (delegates_.account) delegates_.account->set_login_error(text, tone);
}
void DisplayRouter::set_login_button(bool enabled, const std::string& text) {
  if (delegates_.account) delegates_.account->set_login_button(enabled, text);
}
void DisplayRouter::_refresh_account_ui(const service::AccountCard& card) {
  if (delegates_.account) delegates_.account->_refresh_account_ui(card);
}
void DisplayRouter::set_vip_line(const std::string& text, app::Tone tone) {
  if (delegates_.account) delegates_.account->set_vip_line(text, tone);
}

void DisplayRouter::set_update_button(const std::string& text, bool enabled, bool download) {
  if (delegates_.update) delegates_.update->set_update_button(text, enabled, download);
}
void DisplayRouter::set_update_label(const std::string& text, app::Tone tone) {
  if (delegates_.update) delegates_.update->set_update_label(text, tone);
}

void DisplayRouter::toast(const std::string& text, app::Tone tone, int duration_ms) {
  if (shell_) shell_->toast(QString::fromStdString(text), tone, duration_ms);
}
void DisplayRouter::switch_page(app::Page page) {
  if (shell_) shell_->switch_page(page_key(page));
}
void DisplayRouter::focus_login() {
  if (delegates_.focus_login) delegates_.focus_login();
}

}  // namespace korvi::ui
