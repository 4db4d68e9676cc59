#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/event.h"
#include "cores/config_error.h"
#include "engine/endpoints.h"
#include "nodes/server_node.h"
#include "platform/process.h"
#include "platform/tcp_connect.h"

namespace korvi::engine {

// What "✕ нет ответа" stands for in the headless output.
inline constexpr const char* REAL_DELAY_NO_ANSWER = "нет ответа";
inline constexpr const char* REAL_DELAY_NO_PROXY = "Ядро не подняло локальный прокси";

struct RealDelayResult {
  std::optional<int> ms;  // whole milliseconds, at least 1; absent on failure
  std::string error;      // Russian text when ms is absent
};

struct RealDelaySettings {
  std::size_t max_cores = 8;
  double bound = 5.0;                // seconds per node, the core's start included
  std::filesystem::path executable;  // empty: the Xray core the resource lookup finds
  std::filesystem::path config_dir;  // empty: <data dir>/realdelay
};

// The node's Xray configuration with only its SOCKS inbound, on socks_port, and no log
// file, so a short-lived core shares nothing with a running session.
cores::ConfigResult<std::string> xray_config_on_port(const nodes::ServerNode& node, int socks_port);

// The delay through the node itself: a core of its own for each node, on spare loopback ports,
// and the time from the request to the first byte of the far end's answer. Never uses the
// session's fixed ports, the system proxy or the session's core.
class RealDelay {
 public:
  RealDelay(Endpoints endpoints, RealDelaySettings settings = {},
            platform::ProcessSpawner& spawner = platform::default_process_spawner(),
            platform::TcpConnector& connector = platform::default_tcp_connector());

  RealDelayResult measure(const nodes::ServerNode& node, const app::Event* cancel = nullptr);
  // Every node, at most max_cores cores at once. on_result runs on the measuring threads as each
  // node ends; the call returns once every core it started has ended.
  std::vector<RealDelayResult> measure_all(
      const std::vector<nodes::ServerNode>& nodes,
      const std::function<void(std::size_t, const RealDelayResult&)>& on_result = {},
      const app::Event* cancel = nullptr);

 private:
  Endpoints endpoints_;
  RealDelaySettings settings_;
  platform::ProcessSpawner& spawner_;
  platform::TcpConnector& connector_;
};

}  // namespace korvi::engine
