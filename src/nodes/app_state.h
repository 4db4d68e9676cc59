#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/event.h"
#include "app/json.h"
#include "nodes/server_node.h"

namespace korvi::platform {
class ChildProcess;  // platform/process.h
}

namespace korvi::nodes {

struct IoTotals {
  unsigned long long received = 0;
  unsigned long long sent = 0;
};

struct IoSample {
  double time = 0.0;
  unsigned long long received = 0;
  unsigned long long sent = 0;
};

// The nodes as the window shows them, copied together under the state lock so the active node,
// its ping and the country line always belong to one moment.
struct NodesView {
  int count = 0;    // every node
  int active = -1;  // the active index limited to the last node; -1 without nodes
  std::optional<ServerNode> active_node;
  std::optional<int> active_ms;   // its last measurement; absent when none or failed
  std::vector<ServerNode> first;  // the first `limit` nodes
  std::vector<std::optional<int>> first_ms;
  std::string country;  // the active node's country line
};

// The runtime state of the application object. Owned by the application and passed by reference
// to the engine classes; field names are the program's own.
struct AppState {
  // Connection and core processes. Process handles are exchanged with absent under
  // process_mutex so two stoppers never stop the same process.
  std::mutex process_mutex;
  std::shared_ptr<platform::ChildProcess> xray_process;
  std::shared_ptr<platform::ChildProcess> singbox_process;

  std::atomic<bool> is_connected{false};
  std::atomic<bool> _connecting{false};
  std::atomic<bool> _proxy_owned{false};
  std::atomic<double> session_start{0.0};
  std::optional<IoTotals> _io_start;  // guarded by _proxy_lock
  std::optional<IoSample> _io_prev;   // guarded by _proxy_lock
  std::atomic<int> _reconnect_attempts{0};

  std::recursive_mutex _proxy_lock;
  std::recursive_mutex _state_lock;
  app::Event _monitor_stop;
  app::Event _app_closing;

  // Nodes, selection and measurements; servers, _pings and _failed_nodes under _state_lock.
  std::vector<ServerNode> servers;
  std::atomic<int> active_server_idx{0};
  // Set by the node store's active node info on the UI thread, under _state_lock.
  std::string server_country = "Загрузка...";
  std::map<std::string, std::optional<int>> _pings;
  std::set<std::string> _failed_nodes;

  // Settings (servers.json), with the defaults set before the load.
  std::atomic<bool> turbo_mode{false};
  std::atomic<bool> kill_switch_mode{true};
  std::atomic<bool> dns_leak_mode{true};
  std::atomic<bool> always_on_mode{false};
  std::atomic<bool> auto_reconnect_mode{true};
  std::atomic<bool> auto_failover_mode{true};
  std::atomic<bool> auto_node_mode{true};
  std::string vpn_mode = "tun";  // "tun" or "proxy"; under _state_lock when read off the UI thread
  std::string device_id;
  app::json _raw_settings = app::json::object();

  // Account session; token and login are saved in servers.json. The texts are changed under
  // _state_lock, and a thread other than the UI thread reads them only under it.
  std::string auth_token;  // plain in memory; never logged or shown
  std::string auth_login;
  std::atomic<bool> auth_vip{false};
  std::atomic<int> auth_vip_days{0};
  std::atomic<double> auth_vip_until{0.0};
  std::atomic<bool> auth_banned{false};
  std::atomic<bool> _logging_in{false};

  // Thread-safe single operations on the measurement maps.
  std::optional<std::optional<int>> ping_of(const std::string& key) {
    std::lock_guard lock(_state_lock);
    auto it = _pings.find(key);
    if (it == _pings.end()) return std::nullopt;
    return it->second;
  }
  void set_ping(const std::string& key, std::optional<int> ms) {
    std::lock_guard lock(_state_lock);
    _pings[key] = ms;
  }
  std::map<std::string, std::optional<int>> pings_copy() {
    std::lock_guard lock(_state_lock);
    return _pings;
  }
  bool is_failed(const std::string& key) {
    std::lock_guard lock(_state_lock);
    return _failed_nodes.count(key) != 0;
  }
  void mark_failed(const std::string& key) {
    std::lock_guard lock(_state_lock);
    _failed_nodes.insert(key);
  }
  void clear_failed(const std::string& key) {
    std::lock_guard lock(_state_lock);
    _failed_nodes.erase(key);
  }
  std::vector<ServerNode> servers_copy() {
    std::lock_guard lock(_state_lock);
    return servers;
  }
  std::string vpn_mode_now() {
    std::lock_guard lock(_state_lock);
    return vpn_mode;
  }
  std::string server_country_now() {
    std::lock_guard lock(_state_lock);
    return server_country;
  }
  NodesView nodes_view(std::size_t limit) {
    std::lock_guard lock(_state_lock);
    NodesView v;
    v.count = static_cast<int>(servers.size());
    v.country = server_country;
    const auto ms_of = [this](const ServerNode& node) -> std::optional<int> {
      auto it = _pings.find(_server_key(node));
      return it == _pings.end() ? std::nullopt : it->second;
    };
    if (!servers.empty()) {
      v.active = std::clamp(active_server_idx.load(), 0, v.count - 1);
      v.active_node = servers[static_cast<std::size_t>(v.active)];
      v.active_ms = ms_of(*v.active_node);
    }
    for (std::size_t i = 0; i < servers.size() && i < limit; ++i) {
      v.first.push_back(servers[i]);
      v.first_ms.push_back(ms_of(servers[i]));
    }
    return v;
  }

  // ---- Fields added by other areas go below this line. ----
};

}  // namespace korvi::nodes
