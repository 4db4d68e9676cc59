#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/connect_ports.h"
#include "engine/core_versions.h"
#include "nodes/app_state.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/tcp_connect.h"
#include "platform/tcp_listeners.h"

namespace korvi::engine {

// What starting a core needs besides the platform: where its executable and files are.
struct CoreFiles {
  std::filesystem::path singbox_exe;  // resolved once, at load
  static CoreFiles at_load();
};

struct CorePlatform {
  platform::ProcessSpawner& spawner;
  platform::ProcessTable& processes;
  platform::TcpListenerTable& listeners;
  platform::TcpConnector& connector;
  static CorePlatform real();
};

// Starting, stopping and sweeping the two proxy cores. The process fields live in AppState and
// are exchanged with absent under process_mutex, so a process is stopped by one caller only.
class CoreProcesses : public CoreControl {
 public:
  CoreProcesses(nodes::AppState& state, CorePlatform platform, CoreFiles files = CoreFiles::at_load());

  std::set<int> _pids_on_our_ports();
  void _kill_orphan_xray();
  void _kill_orphan_singbox();
  void _kill_xray() override;
  bool _ports_ready();
  bool _ports_busy() override;
  bool _wait_for_ports(double timeout = 8.0) override;
  StepResult _spawn_xray() override;
  StepResult _spawn_singbox() override;
  void _stop_singbox() override;

  bool singbox_exe_exists() override;
  bool xray_running() override;
  bool singbox_running() override;
  void kill_orphans_at_start() override { _kill_orphan_xray(); }
  std::optional<std::string> fit_xray_config(std::string& config) override;
  bool singbox_holds_right() override;
  std::optional<std::string> tun_right_text() override;
  std::string singbox_missing_text() override;

  // The cores as the diagnostics name them: "Xray 25.1.30", "v2ray 4.34.0 — без REALITY", or which
  // one is missing and where it was looked for. Never waits: a version not known yet is asked for
  // in the background and shows at a later look.
  struct Names {
    std::string proxy;
    std::string tun;
  };
  Names core_names();

  bool singbox_log_open();
  const std::filesystem::path& singbox_exe() const { return files_.singbox_exe; }

 private:
  nodes::AppState& state_;
  CorePlatform platform_;
  CoreFiles files_;
  std::mutex log_mutex_;
  std::shared_ptr<platform::OutputFile> singbox_log_;  // kept open while sing-box runs
  CoreVersions versions_;
};

}  // namespace korvi::engine
