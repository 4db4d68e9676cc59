#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/json.h"
#include "platform/internet_settings.h"
#include "sysproxy/proxy_policy.h"

namespace korvi::sysproxy {

using ProxyValues = platform::ProxyValues;
using ProxyItem = platform::ProxyItem;

// The failure text of an operation that changes the system proxy; empty on success.
using ProxyError = std::optional<std::string>;

struct RestoreResult {
  bool from_backup = false;  // the valid backup was written back (false: the fallback ran)
  ProxyError error;          // a write failure of the fallback
};

struct HealResult {
  bool healed = false;  // the program's own proxy was found switched on and restored
  ProxyError error;     // a failure of that restore; the caller logs it
};

// The guarded change of the system proxy. Holds no state of its own: the store and the backup
// file are the only state, read afresh by every operation, so any thread may call it. Changes
// made while a session may be live are serialised by the caller (_proxy_lock).
class ProxySettings {
 public:
  // backup_file: empty means proxy_backup.json in the data directory at the time of the call.
  explicit ProxySettings(platform::InternetSettings& store, std::filesystem::path backup_file = {});

  platform::InternetSettings& store() const { return store_; }
  const ProxyPolicy& policy() const { return policy_; }
  std::filesystem::path backup_path() const;

  ProxyValues read() const;
  ProxyError write(const ProxyValues& values) const;
  void notify() const;
  bool is_enabled() const;
  bool is_enabled(const ProxyValues& values) const;
  bool _mentions_our_ports(const ProxyValues& values) const;
  bool is_ours() const;
  bool is_ours(const ProxyValues& values) const;
  // While the current values switch a proxy on: the HTTP proxy they point at ("http://host:port").
  std::optional<std::string> http_proxy_url() const;

  void backup_current() const;
  ProxyError apply_ours() const;
  // backup_current, apply_ours, notify. If the write fails part-way, whatever was written is put
  // back before the error is returned, so a failed enable never leaves the proxy half switched.
  ProxyError enable() const;
  ProxyError disable_ours() const;
  RestoreResult restore() const;
  HealResult heal_on_startup() const;

  // The backup file's form of a record: every name of the store, null or {"value", "type"}.
  app::json to_json(const ProxyValues& values) const;
  // A record from the backup's form; the failure text when it lacks a name or holds an item the
  // store cannot write back.
  std::optional<ProxyValues> from_json(const app::json& data, std::string* error) const;

 private:
  platform::InternetSettings& store_;
  const ProxyPolicy& policy_;
  std::filesystem::path backup_file_;
};

}  // namespace korvi::sysproxy
