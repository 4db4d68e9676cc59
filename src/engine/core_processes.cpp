#include "engine/core_processes.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "app/text.h"
#include "cores/core_launch.h"
#include "cores/core_support.h"
#include "platform/admin.h"
#include "platform/executable_name.h"
#include "platform/path_text.h"

namespace korvi::engine {

using app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::log_line, app::resource_dirs, app::to_lower_unicode;
using cores::CoreLaunch, cores::CoreLookup, cores::ERR_SINGBOX_START_PREFIX, cores::ERR_XRAY_START_PREFIX,
    cores::ProxyCoreKind, cores::SINGBOX_IMAGE_PREFIX, cores::V2RAY_IMAGE_PREFIX, cores::XRAY_IMAGE_PREFIX,
    cores::adapt_config_for_v2ray, cores::find_proxy_core, cores::find_singbox_executable,
    cores::find_tun_core, cores::find_xray_executable, cores::proxy_core_missing_text, cores::singbox_launch,
    cores::tun_core_missing_text, cores::v2ray_launch, cores::v2ray_missing_feature,
    cores::v2ray_refusal_text, cores::version_major, cores::xray_launch;
using nodes::AppState;

namespace {

constexpr double kPortProbeTimeout = 0.4;
constexpr double kPortPollInterval = 0.2;
constexpr double kXrayStopWait = 3.0;
constexpr double kSingboxStopWait = 6.0;
// Every core answers this: Xray, sing-box and v2ray 5 as a command, v2ray 4 with the banner it
// prints before it reads (and, with no input, refuses) a configuration.
const std::vector<std::string> kVersionArgs = {"version"};

// Only name is lowered, so prefix must already be in lower case. rfind from position 0 can match
// only at the start of the name.
bool starts_with_lower(const std::string& name, const std::string& prefix) {
  return to_lower_unicode(name).rfind(prefix, 0) == 0;
}

// Terminate, a bounded wait, then kill; every failure is left to the kill-on-close job.
void stop_process(const std::shared_ptr<platform::ChildProcess>& proc, double wait_s) {
  if (!proc) return;
  try {
    if (!proc->is_running()) return;
    proc->terminate();
    // The worst case blocks for wait_s plus one second: about 4 s for Xray and 7 s for sing-box.
    if (!proc->wait_for(wait_s)) {
      proc->kill();
      proc->wait_for(1.0);
    }
  } catch (...) {
  }
}

// Leaves the field null, so two stops racing each other cannot both get the same process.
std::shared_ptr<platform::ChildProcess> take(std::mutex& m, std::shared_ptr<platform::ChildProcess>& field) {
  std::lock_guard lock(m);
  return std::exchange(field, nullptr);
}

bool in_any(const std::vector<std::filesystem::path>& dirs, const std::filesystem::path& exe) {
  std::error_code ec;
  for (const auto& dir : dirs)
    if (std::filesystem::equivalent(dir, exe.parent_path(), ec) && !ec) return true;
  return false;
}

// Taken from the system's program folders rather than shipped with the program.
bool from_system_path(const std::filesystem::path& exe) {
  return !in_any(resource_dirs(), exe) && in_any(platform::program_search_dirs(), exe);
}

platform::SpawnRequest request_for(const CoreLaunch& launch, std::shared_ptr<platform::OutputFile> output) {
  platform::SpawnRequest req;
  req.executable = launch.executable;
  // The first argument is the program itself, already given as executable, so "core", "run" passes
  // on only "run". The size check also keeps begin() + 1 valid for an empty argv.
  if (launch.argv.size() > 1) req.args.assign(launch.argv.begin() + 1, launch.argv.end());
  req.working_dir = launch.working_dir;
  req.output = std::move(output);
  return req;
}

}  // namespace

// The path found here serves both the launch and the orphan sweep, so the two agree on which
// sing-box is ours.
CoreFiles CoreFiles::at_load() {
  return CoreFiles{find_singbox_executable()};
}

CorePlatform CorePlatform::real() {
  return CorePlatform{platform::default_process_spawner(), platform::default_process_table(),
                      platform::default_tcp_listener_table(), platform::default_tcp_connector()};
}

CoreProcesses::CoreProcesses(AppState& state, CorePlatform platform, CoreFiles files)
    : state_(state), platform_(platform), files_(std::move(files)), versions_(platform.spawner) {}

// The set folds a process listening on both ports into one entry. If the lookup throws, the result
// is empty and the sweep has nothing to kill.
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
    // The core this program would start: v2ray where it stands in for Xray.
    const CoreLookup core = find_proxy_core();
    own_core = platform_.processes.normalise_path(
        path_text(core.found() ? core.executable : find_xray_executable()));
  } catch (...) {
  }
  for (int pid : _pids_on_our_ports()) {
    try {
      auto info = platform_.processes.find(pid);
      // v2ray plays Xray where no Xray is installed; only one on our own ports is swept.
      if (!info || !(starts_with_lower(info->image_name, XRAY_IMAGE_PREFIX) ||
                     starts_with_lower(info->image_name, V2RAY_IMAGE_PREFIX)))
        continue;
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
  // A sing-box from PATH may be the system's own service at that very path, so it cannot be told
  // apart by its path; our own children die with the program anyway.
  if (from_system_path(files_.singbox_exe)) return;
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

// The sweep after the regular stop catches cores that state_ does not hold. It ends with the
// sing-box sweep, so calling this during a TUN session would end that session's core too.
void CoreProcesses::_kill_xray() {
  stop_process(take(state_.process_mutex, state_.xray_process), kXrayStopWait);
  _kill_orphan_xray();
}

// Ready needs both ports to answer, while _ports_busy needs only one. An exception counts as not
// ready here and as not busy there.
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
      // The copied pointer keeps the process object alive even if another thread stops the core
      // during this pass.
      std::lock_guard lock(state_.process_mutex);
      proc = state_.xray_process;
    }
    // A core that exited at start ends the wait at once. Looking at it before the ports keeps
    // another listener from passing for a dead core.
    if (proc && !proc->is_running()) return false;
    if (_ports_ready()) return true;
    // Waiting on the event lets a closing program cut the pause short.
    state_._app_closing.wait_for_seconds(kPortPollInterval);
  }
  return false;
}

StepResult CoreProcesses::_spawn_xray() {
  const CoreLookup core = find_proxy_core();
  if (!core.found()) return StepResult::failure(proxy_core_missing_text(core));
  const CoreLaunch launch =
      core.proxy == ProxyCoreKind::v2ray
          ? v2ray_launch(core.executable, version_major(versions_.get(core.executable, kVersionArgs)))
          : xray_launch(core.executable);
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
  platform::SpawnRequest req = request_for(launch, log);
  req.hand_on_net_admin = true;  // the process's own right, where it holds one, goes to this core only
  platform::SpawnResult started;
  try {
    started = platform_.spawner.spawn(req);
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
  // The log is released after the process was stopped. process_mutex is already free by now, so
  // the two mutexes are not nested.
  std::lock_guard lock(log_mutex_);
  singbox_log_.reset();
}

bool CoreProcesses::singbox_exe_exists() {
  std::error_code ec;
  // With an error code, a path that cannot be examined counts as missing instead of throwing.
  return !files_.singbox_exe.empty() && std::filesystem::exists(files_.singbox_exe, ec);
}

bool CoreProcesses::xray_running() {
  std::lock_guard lock(state_.process_mutex);
  // A null pointer, as before the first start or after a stop, counts as not running.
  return state_.xray_process && state_.xray_process->is_running();
}

bool CoreProcesses::singbox_running() {
  std::lock_guard lock(state_.process_mutex);
  return state_.singbox_process && state_.singbox_process->is_running();
}

std::optional<std::string> CoreProcesses::fit_xray_config(std::string& config) {
  const CoreLookup core = find_proxy_core();
  if (!core.found() || core.proxy != ProxyCoreKind::v2ray) return std::nullopt;
  const std::string version = versions_.get(core.executable, kVersionArgs);
  if (auto feature = v2ray_missing_feature(config, version)) return v2ray_refusal_text(*feature, version);
  config = adapt_config_for_v2ray(config);
  return std::nullopt;
}

bool CoreProcesses::singbox_holds_right() {
  return !files_.singbox_exe.empty() && platform::core_holds_tun_right(files_.singbox_exe);
}

std::optional<std::string> CoreProcesses::tun_right_text() {
  return platform::tun_right_missing_text(files_.singbox_exe);
}

std::string CoreProcesses::singbox_missing_text() {
  return tun_core_missing_text(find_tun_core());
}

CoreProcesses::Names CoreProcesses::core_names() {
  Names n;
  const CoreLookup proxy = find_proxy_core();
  if (!proxy.found()) {
    n.proxy = proxy_core_missing_text(proxy);
  } else if (proxy.proxy == ProxyCoreKind::v2ray) {
    const std::string v = versions_.peek(proxy.executable, kVersionArgs).value_or("");
    n.proxy = "v2ray" + (v.empty() ? "" : " " + v) + " — без REALITY";
  } else {
    const std::string v = versions_.peek(proxy.executable, kVersionArgs).value_or("");
    n.proxy = "Xray" + (v.empty() ? "" : " " + v);
  }
  if (!singbox_exe_exists()) {
    n.tun = singbox_missing_text();
  } else {
    const std::string v = versions_.peek(files_.singbox_exe, kVersionArgs).value_or("");
    n.tun = "sing-box" + (v.empty() ? "" : " " + v);
    if (auto text = platform::tun_right_missing_text(files_.singbox_exe);
        text && !singbox_holds_right() && !platform::default_admin_rights().is_admin())
      n.tun += " — нет права CAP_NET_ADMIN";
  }
  return n;
}

bool CoreProcesses::singbox_log_open() {
  std::lock_guard lock(log_mutex_);
  return singbox_log_ != nullptr;
}

}  // namespace korvi::engine
