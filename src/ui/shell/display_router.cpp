#include "ui/shell/display_router.h"

#include "engine/application.h"
#include "ui/shell/notifier.h"

namespace korvi::ui {

using app::json;

engine::ApplicationDisplays DisplayRouter::displays() {
  return engine::ApplicationDisplays{*this, *this, *this, *this, *this, *this};
}

void DisplayRouter::_set_state_connecting() {
  if (delegates_.connect) delegates_.connect->_set_state_connecting();
  state_changed();
}
void DisplayRouter::_set_try_progress(int attempt, int total, const std::string& label) {
  if (delegates_.connect) delegates_.connect->_set_try_progress(attempt, total, label);
}
void DisplayRouter::_on_connected(const std::optional<json>& geo, int index, bool failover) {
  if (delegates_.connect) delegates_.connect->_on_connected(geo, index, failover);
  if (notices_) notices_->connected(geo);
  state_changed();
}
void DisplayRouter::_abort_connection(const std::string& error_msg) {
  if (delegates_.connect) delegates_.connect->_abort_connection(error_msg);
  if (notices_) notices_->failed(error_msg);
  state_changed();
}
void DisplayRouter::_disconnect() {
  if (delegates_.connect) delegates_.connect->_disconnect();
  if (notices_) notices_->disconnected();
  state_changed();
}
void DisplayRouter::_on_tunnel_lost(const std::string& log_tail, int reconnect_attempt, bool traffic_held) {
  if (delegates_.connect) delegates_.connect->_on_tunnel_lost(log_tail, reconnect_attempt, traffic_held);
  if (notices_) notices_->lost(reconnect_attempt, traffic_held);
  state_changed();
}
void DisplayRouter::_set_state_idle(const std::string& title, const std::string& subtitle,
                                    const std::string& colour) {
  if (delegates_.connect) delegates_.connect->_set_state_idle(title, subtitle, colour);
  state_changed();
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
void DisplayRouter::_switch_page(const std::string& page_key) {
  if (shell_) shell_->switch_page(page_key);
}
void DisplayRouter::_focus_login() {
  if (delegates_.account) delegates_.account->_focus_login();
}
void DisplayRouter::toast(const std::string& text, const std::string& colour, int duration_ms) {
  if (shell_) shell_->show_toast(text, colour, duration_ms);
}

void DisplayRouter::_apply_latency(std::optional<int> ms) {
  if (delegates_.latency) delegates_.latency->_apply_latency(ms);
  // Showing the active node's latency ends with the cards' labels.
  if (delegates_.ping_labels) delegates_.ping_labels->_refresh_ping_labels();
}
void DisplayRouter::_refresh_ping_labels() {
  if (delegates_.latency) delegates_.latency->_refresh_ping_labels();
  if (delegates_.ping_labels) delegates_.ping_labels->_refresh_ping_labels();
}

bool DisplayRouter::servers_page_visible() {
  return current_page() == "servers";
}

void DisplayRouter::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  if (delegates_.geo) delegates_.geo->_ui_set_my_ip(ip, country);
}
std::string DisplayRouter::current_page() {
  return shell_ ? shell_->active_page() : std::string();
}

void DisplayRouter::clear_password_field() {
  if (delegates_.account) delegates_.account->clear_password_field();
}
void DisplayRouter::set_login_error(const std::string& text, const std::string& colour) {
  if (delegates_.account) delegates_.account->set_login_error(text, colour);
}
void DisplayRouter::set_login_button(bool enabled, const std::string& text) {
  if (delegates_.account) delegates_.account->set_login_button(enabled, text);
}
void DisplayRouter::_refresh_account_ui(const service::AccountCard& card) {
  if (delegates_.account) delegates_.account->_refresh_account_ui(card);
}
void DisplayRouter::set_vip_line(const std::string& text, const std::string& colour) {
  if (delegates_.account) delegates_.account->set_vip_line(text, colour);
}

void DisplayRouter::set_update_button(const std::string& text, bool enabled, bool download) {
  if (delegates_.update) delegates_.update->set_update_button(text, enabled, download);
}
void DisplayRouter::set_update_label(const std::string& text, const std::string& colour) {
  if (delegates_.update) delegates_.update->set_update_label(text, colour);
}

}  // namespace korvi::ui
