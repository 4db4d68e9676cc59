#pragma once
#include <optional>
#include <string>

#include "nodes/app_state.h"
#include "nodes/node_store.h"

namespace korvi::nodes {

// The seven switches of the protection settings, as the settings page shows them.
struct Switches {
  bool tun = true;  // vpn_mode "tun"; off is "proxy"
  bool dns_leak = true;
  bool kill_switch = true;
  bool auto_reconnect = true;
  bool auto_failover = true;
  bool always_on = false;
  bool turbo = false;
  bool operator==(const Switches&) const = default;
};

// Typed access to the settings in servers.json. The flags are atomics of the state; the texts and
// the rest of the record are read and written under the state lock. Nothing is written to the
// file until save().
class Settings {
 public:
  Settings(AppState& state, NodeStore& store) : state_(state), store_(store) {}

  bool turbo() const { return state_.turbo_mode.load(); }
  bool kill_switch() const { return state_.kill_switch_mode.load(); }
  bool dns_leak() const { return state_.dns_leak_mode.load(); }
  bool always_on() const { return state_.always_on_mode.load(); }
  bool auto_reconnect() const { return state_.auto_reconnect_mode.load(); }
  bool auto_failover() const { return state_.auto_failover_mode.load(); }
  bool auto_node() const { return state_.auto_node_mode.load(); }
  void set_turbo(bool on) { state_.turbo_mode = on; }
  void set_kill_switch(bool on) { state_.kill_switch_mode = on; }
  void set_dns_leak(bool on) { state_.dns_leak_mode = on; }
  void set_always_on(bool on) { state_.always_on_mode = on; }
  void set_auto_reconnect(bool on) { state_.auto_reconnect_mode = on; }
  void set_auto_failover(bool on) { state_.auto_failover_mode = on; }
  void set_auto_node(bool on) { state_.auto_node_mode = on; }

  // "tun" or "proxy"; any other text sets "tun".
  std::string mode() const;
  void set_mode(const std::string& mode);

  Switches switches() const;
  void set_switches(const Switches& switches);

  std::string device_id() const;
  std::string auth_login() const;
  // Last window size "{width}x{height}", absent when never stored.
  std::optional<std::string> window() const { return text_key("window"); }
  void set_window(const std::string& size) { set_text_key("window", size); }
  // Folder of the last file picked for import.
  std::optional<std::string> import_dir() const { return text_key("import_dir"); }
  void set_import_dir(const std::string& dir) { set_text_key("import_dir", dir); }
  // Base address of the account service when the record overrides the built-in one.
  std::optional<std::string> web_base() const { return text_key("web_base"); }

  // Writes the data file; the failure text, or nothing.
  std::optional<std::string> save() { return store_.save(); }

 private:
  std::optional<std::string> text_key(const char* key) const;
  void set_text_key(const char* key, const std::string& value);

  AppState& state_;
  NodeStore& store_;
};

}  // namespace korvi::nodes
