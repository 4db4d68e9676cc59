#include "engine/core_processes.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "app/text.h"
#include "cores/core_launch.h"
#include "platform/path_text.h"

namespace korvi::engine {

namespace {

constexpr double kPortProbeTimeout = 0.4;
constexpr double kPortPollInterval = 0.2;
constexpr double kXrayStopWait = 3.0;
constexpr double kSingboxStopWait = 6.0;

bool starts_with_lower(const std::string& name, const std::string& prefix) {
  return to_lower_unicode(name).rfind(prefix, 0) == 0;
}

// Terminate, a bounded wait, then kill; every failure is left to the kill-on-close job.
void stop_process(const std::shared_ptr<platform::ChildProcess>& proc, double wait_s) {
  if (!proc) return;
  try {
    if (!proc->is_running()) return;
    proc->terminate();
    if (!proc->wait_for(wait_s)) {
      proc->kill();
      proc->wait_for(1.0);
    }
  } catch (...) {
  }
}

std::shared_ptr<platform::ChildProcess> take(std::mutex& m, std::shared_ptr<platform::ChildProcess>& field) {
  std::lock_guard lock(m);
  return std::exchange(field, nullptr);
}

platform::SpawnRequest request_for(const CoreLaunch& launch, std::shared_ptr<platform::OutputFile> output) {
  platform::SpawnRequest req;
  req.executable = launch.executable;
  if (launch.argv.size() > 1) req.args.assign(launch.argv.begin() + 1, launch.argv.end());
  req.working_dir = launch.working_dir;
  req.output = std::move(output);
  return req;
}

}  // namespace

CoreFiles CoreFiles::at_load() {
  return CoreFiles{find_singbox_executable()};
}

CorePlatform CorePlatform::real() {
  return CorePlatform{platform::default_process_spawner(), platform::default_process_table(),
                      platform::default_tcp_listener_table(), platform::default_tcp_connector()};
}

CoreProcesses::CoreProcesses(AppState& state, CorePlatform platform, CoreFiles files)
    : state_(state), platform_(platform), files_(std::move(files)) {}

std::set<int> CoreProcesses::_pids_on_our_ports() {
  std::set<int> pids;
  try {
    for (const auto& l : platform_.listeners.listeners_on({PROXY_PORT_HTTP, PROXY_PORT_SOCKS}))
      if (l.pid != 0 && !l.local_address.empty()) pids.insert(l.pid);
  } catch (...) {
  }
  return pids;
}

void CoreProcesses::_kill_orphan_xray() {
  std::string own_core;
  try {
    own_core = platform_.processes.normalise_path(path_text(find_xray_executable()));
  } catch (...) {
  }
  for (int pid : _pids_on_our_ports()) {
    try {
      auto info = platform_.processes.find(pid);
      if (!info || !starts_with_lower(info->image_name, XRAY_IMAGE_PREFIX)) continue;
      // Another user's core, or one whose user we cannot tell, is not ours to end: the port
      // then counts as taken. A readable path must be our own core's.
      if (info->owner != platform::ProcessOwner::same_user) continue;
      if (!info->exe_path.empty() && platform_.processes.normalise_path(info->exe_path) != own_core) continue;
      if (platform_.processes.kill(pid)) log_line("Убит зависший xray.exe (pid=" + std::to_string(pid) + ")");
    } catch (...) {
    }
  }
  _kill_orphan_singbox();
}

void CoreProcesses::_kill_orphan_singbox() {
  try {
    const std::string target = platform_.processes.normalise_path(path_text(files_.singbox_exe));
    auto all = platform_.processes.list();
    if (!all) return;
    for (const auto& p : *all) {
      if (!starts_with_lower(p.image_name, SINGBOX_IMAGE_PREFIX)) continue;
      if (p.owner == platform::ProcessOwner::other_user) continue;
      // A path we may not read is taken as ours: an elevated core of an earlier run.
      bool ours = p.exe_path.empty() || platform_.processes.normalise_path(p.exe_path) == target;
      if (!ours) continue;
      if (platform_.processes.kill(p.pid))
        log_line("Убит зависший sing-box (pid=" + std::to_string(p.pid) + ")");
    }
  } catch (...) {
  }
}

void CoreProcesses::_kill_xray() {
  stop_process(take(state_.process_mutex, state_.xray_process), kXrayStopWait);
  _kill_orphan_xray();
}

bool CoreProcesses::_ports_ready() {
  for (int port : {PROXY_PORT_HTTP, PROXY_PORT_SOCKS}) {
    try {
      if (!platform_.connector.handshake_ms("127.0.0.1", port, kPortProbeTimeout)) return false;
    } catch (...) {
      return false;
    }
  }
  return true;
}

bool CoreProcesses::_ports_busy() {
  for (int port : {PROXY_PORT_HTTP, PROXY_PORT_SOCKS}) {
    try {
      if (platform_.connector.handshake_ms("127.0.0.1", port, kPortProbeTimeout)) return true;
    } catch (...) {
    }
  }
  return false;
}

bool CoreProcesses::_wait_for_ports(double timeout) {
  const auto deadline =
      std::chrono::system_clock::now() +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(timeout));
  while (std::chrono::system_clock::now() < deadline) {
    if (state_._app_closing.is_set()) return false;
    std::shared_ptr<platform::ChildProcess> proc;
    {
      std::lock_guard lock(state_.process_mutex);
      proc = state_.xray_process;
    }
    if (proc && !proc->is_running()) return false;
    if (_ports_ready()) return true;
    // Waiting on the event lets a closing program cut the pause short.
    state_._app_closing.wait_for_seconds(kPortPollInterval);
  }
  return false;
}

StepResult CoreProcesses::_spawn_xray() {
  const CoreLaunch launch = xray_launch();
  std::error_code ec;
  if (!std::filesystem::exists(launch.executable, ec)) return StepResult::failure(ERR_XRAY_MISSING);
  // Emptied on open: only the latest start's output.
  auto log = platform::open_output_file(launch.log_file, true);
  platform::SpawnResult started;
  try {
    started = platform_.spawner.spawn(request_for(launch, log));
  } catch (const std::exception& e) {
    started.error = e.what();
  }
  log.reset();  // the child has its own copy
  if (!started.process) return StepResult::failure(ERR_XRAY_START_PREFIX + started.error);
  std::lock_guard lock(state_.process_mutex);
  state_.xray_process = started.process;
  return StepResult::success();
}

StepResult CoreProcesses::_spawn_singbox() {
  const CoreLaunch launch = singbox_launch(files_.singbox_exe);
  std::shared_ptr<platform::OutputFile> log = platform::open_output_file(launch.log_file, true);
  {
    std::lock_guard lock(log_mutex_);
    singbox_log_ = log;
  }
  platform::SpawnResult started;
  try {
    started = platform_.spawner.spawn(request_for(launch, log));
  } catch (const std::exception& e) {
    started.error = e.what();
  }
  if (!started.process) return StepResult::failure(ERR_SINGBOX_START_PREFIX + started.error);
  std::lock_guard lock(state_.process_mutex);
  state_.singbox_process = started.process;
  return StepResult::success();
}

void CoreProcesses::_stop_singbox() {
  stop_process(take(state_.process_mutex, state_.singbox_process), kSingboxStopWait);
  std::lock_guard lock(log_mutex_);
  singbox_log_.reset();
}

bool CoreProcesses::singbox_exe_exists() {
  std::error_code ec;
  return !files_.singbox_exe.empty() && std::filesystem::exists(files_.singbox_exe, ec);
}

bool CoreProcesses::xray_running() {
  std::lock_guard lock(state_.process_mutex);
  return state_.xray_process && state_.xray_process->is_running();
}

bool CoreProcesses::singbox_running() {
  std::lock_guard lock(state_.process_mutex);
  return state_.singbox_process && state_.singbox_process->is_running();
}

bool CoreProcesses::singbox_log_open() {
  std::lock_guard lock(log_mutex_);
  return singbox_log_ != nullptr;
}

}  // namespace korvi::engine
