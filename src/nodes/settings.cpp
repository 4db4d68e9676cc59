/*
 * Reads and writes the shared application state on behalf of the settings page. The switches
 * structure is filled and applied one flag at a time, with the mode going through its text form
 * "tun" or "proxy". The text settings sit in the raw settings object and are touched only while
 * the state lock is held.
 */
#include "nodes/settings.h"

#include <mutex>

namespace korvi::nodes {

using app::json;

std::string Settings::mode() const {
  return state_.vpn_mode_now();
}

void Settings::set_mode(const std::string& mode) {
  std::lock_guard lock(state_._state_lock);
  state_.vpn_mode = mode == "proxy" ? "proxy" : "tun";
}

Switches Settings::switches() const {
  Switches s;
  s.tun = mode() == "tun";
  s.dns_leak = dns_leak();
  s.kill_switch = kill_switch();
  s.auto_reconnect = auto_reconnect();
  s.auto_failover = auto_failover();
  s.always_on = always_on();
  s.turbo = turbo();
  return s;
}

void Settings::set_switches(const Switches& s) {
  set_turbo(s.turbo);
  set_kill_switch(s.kill_switch);
  set_dns_leak(s.dns_leak);
  set_always_on(s.always_on);
  set_auto_reconnect(s.auto_reconnect);
  set_auto_failover(s.auto_failover);
  set_mode(s.tun ? "tun" : "proxy");
}

std::string Settings::device_id() const {
  std::lock_guard lock(state_._state_lock);
  return state_.device_id;
}

std::string Settings::auth_login() const {
  std::lock_guard lock(state_._state_lock);
  return state_.auth_login;
}

std::optional<std::string> Settings::text_key(const char* key) const {
  std::lock_guard lock(state_._state_lock);
  // A missing key and a value that is not a string both read as absent. The text is copied out, so
  // the result stays valid after the lock is released.
  if (!state_._raw_settings.is_object()) return std::nullopt;
  auto it = state_._raw_settings.find(key);
  if (it == state_._raw_settings.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void Settings::set_text_key(const char* key, const std::string& value) {
  std::lock_guard lock(state_._state_lock);
  // A key can only be stored in an object, so any other value is replaced first.
  if (!state_._raw_settings.is_object()) state_._raw_settings = json::object();
  state_._raw_settings[key] = value;
}

}  // namespace korvi::nodes
