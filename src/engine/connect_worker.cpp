#include <algorithm>
#include <set>
#include <span>

#include "app/atomic_file.h"
#include "app/log.h"
#include "app/text.h"
#include "engine/candidates.h"
#include "engine/connect_engine.h"
#include "nodes/server_node.h"

namespace korvi::engine {

using app::json, app::tail_file, app::utf8_prefix, app::write_file_unsynced;
using nodes::IoSample, nodes::IoTotals, nodes::ServerNode, nodes::_server_key;

namespace {
constexpr const char* NO_ANSWER = "Сервер не отвечает";
constexpr const char* PORTS_BUSY = "Порты 41088/41089 заняты другой программой";
constexpr const char* NEED_ADMIN =
    "Нужны права администратора: перезапустите программу от имени админа или включите режим «Прокси» в "
    "разделе "
    "Защита";
}  // namespace

// The run's own copy of the list and switches, so edits made in the UI during a long attempt
// change neither the indices nor the settings in use. Candidate indices are positions in this copy
// of servers.
struct ConnectEngine::Capture {
  int start = 0;
  std::vector<ServerNode> servers;
  bool auto_pick = false;
  bool failover = false;
  std::map<std::string, std::optional<int>> cached;
  bool dns_leak = true;
  bool kill_switch = true;
  bool turbo = false;
};

// The steps of bringing one node up, in the order they run.
enum class BringUpStep {
  firewall,
  sweep,
  free_ports,
  build_config,
  write_config,
  start_core,
  wait_ports,
  wait_interface,
  proof,
  commit
};

// What a failed step means for the run.
enum class BringUpFailure {
  try_next,   // the next node may do better
  mark_node,  // the node itself is at fault: it is marked failed, the next one is tried
  end_run,    // no other node can help: the run ends with this text at once
};

struct BringUpError {
  BringUpStep step = BringUpStep::firewall;
  std::string text;  // what the user is told when no other node connects
  BringUpFailure on_fail = BringUpFailure::try_next;
};

struct BringUpEnd {
  enum class Kind { connected, failed, stopped };
  Kind kind = Kind::stopped;
  BringUpError error;  // when failed
};

struct BringUp;

// A mode's steps and what its core is.
struct BringUpMode {
  std::span<const BringUp> steps;
  bool tun;  // the proof brings the location, so no lookup follows the connect
  std::filesystem::path ConnectOptions::*config;
  StepResult (CoreControl::*spawn)();
  void (CoreControl::*stop)();
};

// One attempt at one node: what its steps share, the steps of both modes and their runner.
struct BringUpAttempt {
  ConnectEngine& engine;
  const BringUpMode& mode;
  std::uint64_t gen;
  const ConnectEngine::Capture& cap;
  int index;
  const ServerNode& node;
  int number;
  int total;
  std::string config{};
  std::optional<json> geo{};  // from the proof

  BringUpEnd run();

  bool cancelled() const { return engine.cancelled(gen); }
  // A step that finds its run ended stops early; the runner sees the end and reports nothing.
  static StepResult stopped() { return StepResult::failure({}); }

  // Steps of both modes.
  StepResult write_config() {
    if (auto err = engine.write_config(engine.options_.*mode.config, config))
      return StepResult::failure("Сбой записи конфига: " + *err);
    return {};
  }

  StepResult start_core() { return (engine.ports_.cores.*mode.spawn)(); }

  void stop_core() { (engine.ports_.cores.*mode.stop)(); }

  // Why the core did not come up: its log's last line, if it left one.
  StepResult not_up(const std::filesystem::path& log, std::size_t tail, std::size_t keep, const char* silent,
                    const std::string& said) {
    std::string line = tail_file(log, tail);
    if (line.empty()) return StepResult::failure(silent);
    return StepResult::failure(said + utf8_prefix(line, keep));
  }

  // Proxy mode.
  StepResult keep_firewall_for_node() {
    // After a loss the table still stands for the old node: the new core must reach this one.
    auto* firewall = engine.ports_.firewall;
    if (firewall && firewall->armed()) engine.arm_firewall(gen, node, cap);
    return {};
  }

  StepResult sweep_xray() {
    engine.ports_.cores._kill_xray();
    return {};
  }

  StepResult free_ports() {
    auto& cores = engine.ports_.cores;
    if (!cores._ports_busy()) return {};
    engine.ports_.system.pause(engine.state_._app_closing, 1.0);
    if (cancelled()) return stopped();
    if (cores._ports_busy()) return StepResult::failure(PORTS_BUSY);
    return {};
  }

  StepResult build_xray_config() {
    BuiltConfig built =
        engine.ports_.configs.build_xray_config(node, cap.dns_leak, cap.kill_switch, cap.turbo);
    if (!built.config) return StepResult::failure(built.error);
    // A core that would start and quietly drop what the node needs is never started for it.
    if (auto refused = engine.ports_.cores.fit_xray_config(*built.config))
      return StepResult::failure(*refused);
    config = std::move(*built.config);
    return {};
  }

  StepResult wait_ports() {
    if (engine.ports_.cores._wait_for_ports(8.0)) return {};
    return not_up(engine.options_.xray_log, 90, 64, "Ядро не подняло локальный прокси",
                  "Ядро не запустилось: ");
  }

  StepResult prove_proxy() {
    auto& probes = engine.ports_.probes;
    ProbeOutcome probe = probes._probe_tunnel();
    if (!probe.ok) {
      if (cancelled()) return stopped();
      engine.ports_.system.pause(engine.state_._app_closing, 1.0);
      if (cancelled()) return stopped();
      probe = probes._probe_tunnel();
      if (!probe.ok) return StepResult::failure("Сервер не отвечает — выберите другой узел");
    }
    geo = std::move(probe.geo);
    return {};
  }

  StepResult commit_proxy() {
    std::lock_guard lock(engine.state_._proxy_lock);
    if (cancelled()) return stopped();
    StepResult enabled = engine.ports_.proxy.enable();
    if (!enabled.ok) return StepResult::failure("Нет доступа к настройкам прокси: " + enabled.error);
    engine.commit_flags(true);
    if (engine.ports_.firewall && cap.kill_switch) engine.arm_firewall(gen, node, cap);
    return {};
  }

  // TUN mode.
  StepResult drop_firewall() {
    // The core's strict route guards this mode; a proxy session's table would only get in its way.
    auto* firewall = engine.ports_.firewall;
    if (firewall && firewall->armed()) firewall->release();
    return {};
  }

  StepResult sweep_both() {
    engine.ports_.cores._kill_xray();
    engine.ports_.cores._stop_singbox();
    return {};
  }

  StepResult build_singbox_config() {
    BuiltConfig built = engine.ports_.configs.build_singbox_config(node);
    if (!built.config) return StepResult::failure(built.error);
    config = std::move(*built.config);
    return {};
  }

  StepResult wait_interface() {
    if (engine.ports_.probes._wait_tun(25.0)) return {};
    return not_up(engine.options_.singbox_log, 120, 70, "Туннель не поднялся", "Туннель не поднялся: ");
  }

  StepResult prove_tun() {
    auto& probes = engine.ports_.probes;
    geo = probes._probe_tun();
    if (!geo) {
      if (cancelled()) return stopped();
      geo = probes._probe_tun();
      if (!geo) return StepResult::failure("Туннель поднялся, но трафик не идёт — пробуем другой узел");
    }
    return {};
  }

  StepResult commit_tun() {
    std::lock_guard lock(engine.state_._proxy_lock);
    if (cancelled()) return stopped();
    engine.commit_flags(false);
    return {};
  }
};

// One row of a bring-up: run; on success undo is owed until the attempt connects, and is paid,
// last first, when a later step fails or the run is ended. The stages are the timeline's marks.
struct BringUp {
  BringUpStep step;
  StepResult (BringUpAttempt::*run)();
  void (BringUpAttempt::*undo)() = nullptr;
  BringUpFailure on_fail = BringUpFailure::try_next;
  const char* stage_before = nullptr;
  const char* stage_after = nullptr;
};

namespace {
using A = BringUpAttempt;
using F = BringUpFailure;
using S = BringUpStep;

const BringUp PROXY_BRING_UP[] = {
    {.step = S::firewall, .run = &A::keep_firewall_for_node},
    {.step = S::sweep, .run = &A::sweep_xray, .stage_after = "swept"},
    {.step = S::free_ports, .run = &A::free_ports},
    {.step = S::build_config, .run = &A::build_xray_config, .on_fail = F::mark_node},
    {.step = S::write_config, .run = &A::write_config},
    {.step = S::start_core, .run = &A::start_core, .undo = &A::stop_core, .stage_before = "spawn"},
    {.step = S::wait_ports, .run = &A::wait_ports, .on_fail = F::mark_node, .stage_after = "ports"},
    {.step = S::proof, .run = &A::prove_proxy, .on_fail = F::mark_node, .stage_after = "proof"},
    {.step = S::commit, .run = &A::commit_proxy, .on_fail = F::end_run, .stage_after = "commit"},
};

const BringUp TUN_BRING_UP[] = {
    {.step = S::firewall, .run = &A::drop_firewall},
    {.step = S::sweep, .run = &A::sweep_both},
    {.step = S::build_config, .run = &A::build_singbox_config, .on_fail = F::mark_node},
    {.step = S::write_config, .run = &A::write_config},
    {.step = S::start_core, .run = &A::start_core, .undo = &A::stop_core, .stage_before = "spawn"},
    {.step = S::wait_interface,
     .run = &A::wait_interface,
     .on_fail = F::mark_node,
     .stage_after = "interface"},
    {.step = S::proof, .run = &A::prove_tun, .on_fail = F::mark_node, .stage_after = "proof"},
    {.step = S::commit, .run = &A::commit_tun, .stage_after = "commit"},
};

const BringUpMode PROXY_MODE{PROXY_BRING_UP, false, &ConnectOptions::xray_config, &CoreControl::_spawn_xray,
                             &CoreControl::_kill_xray};
const BringUpMode TUN_MODE{TUN_BRING_UP, true, &ConnectOptions::singbox_config, &CoreControl::_spawn_singbox,
                           &CoreControl::_stop_singbox};
}  // namespace

// The answer is a snapshot and can be out of date a moment later, so the commit repeats the check
// under _proxy_lock.
bool ConnectEngine::cancelled(std::uint64_t gen) const {
  return state_._app_closing.is_set() || gen != run_gen_.load();
}

void ConnectEngine::stage(const char* name) {
  if (options_.on_stage) options_.on_stage(name);
}

// The generation is tested here and once more in _abort_connection, because a teardown can happen
// while the event waits in the queue.
void ConnectEngine::post_abort(std::uint64_t gen, const std::string& text) {
  if (cancelled(gen)) return;
  post([this, gen, text] { _abort_connection(text, gen); });
}

void ConnectEngine::post_progress(std::uint64_t gen, int attempt, int total, const std::string& label) {
  if (cancelled(gen)) return;
  post([this, gen, attempt, total, label] {
    if (gen == run_gen_.load()) display_.show(connection_event(TryProgress{attempt, total, label}));
  });
}

// The core reads its configuration right after this and the file is rebuilt before every start, so
// forcing it to disk would buy nothing: it is replaced whole (no core reads half a file) but not
// synced.
std::optional<std::string> ConnectEngine::write_config(const std::filesystem::path& path,
                                                       const std::string& config) {
  return write_file_unsynced(path, config);
}

void ConnectEngine::run_worker(std::uint64_t gen, bool tun) {
  try {
    if (tun) {
      _worker_connect_tun(gen);
    } else {
      _worker_connect(gen);
    }
  } catch (const std::exception& e) {
    // Nothing may leave the run half-done: stop what it may have started, then report.
    try {
      // The inner catch keeps a second exception from leaving the thread function, which would end
      // the process, and lets the abort still be posted.
      ports_.cores._kill_xray();
      ports_.cores._stop_singbox();
    } catch (...) {
    }
    post_abort(gen, std::string("Непредвиденная ошибка: ") + e.what());
  } catch (...) {
    try {
      ports_.cores._kill_xray();
      ports_.cores._stop_singbox();
    } catch (...) {
    }
    post_abort(gen, "Непредвиденная ошибка подключения");
  }
}

void ConnectEngine::_worker_connect(std::uint64_t gen) {
  run_candidates(gen, false);
}
void ConnectEngine::_worker_connect_tun(std::uint64_t gen) {
  run_candidates(gen, true);
}

void ConnectEngine::run_candidates(std::uint64_t gen, bool tun) {
  Capture cap;
  {
    std::lock_guard lock(state_._state_lock);
    const int start = state_.active_server_idx.load();
    if (start < 0 || start >= static_cast<int>(state_.servers.size())) {
      post_abort(gen, "Сервер не выбран");
      return;
    }
    cap.start = start;
    cap.servers = state_.servers;
    cap.auto_pick = state_.auto_node_mode.load();
    cap.failover = state_.auto_failover_mode.load();
    cap.cached = state_._pings;
    cap.dns_leak = state_.dns_leak_mode.load();
    cap.kill_switch = state_.kill_switch_mode.load();
    cap.turbo = state_.turbo_mode.load();
  }

  std::vector<int> order;
  if (cap.auto_pick) {
    if (!cancelled(gen))
      post([this] { shell_.toast("Выбираю самый быстрый узел…", app::Tone::accent, 1500); });
    std::set<int> seen;
    for (int idx : ports_.ranking._rank_nodes(cap.servers, cap.cached)) {
      if (idx >= 0 && idx < static_cast<int>(cap.servers.size()) && seen.insert(idx).second)
        order.push_back(idx);
    }
    if (order.empty()) order = wrapped_order(cap.servers, cap.start, false, cap.cached);
  } else {
    order = wrapped_order(cap.servers, cap.start, cap.failover, cap.cached);
  }
  order = cut_candidates(std::move(order), cap.auto_pick, cap.failover);

  if (tun) {
    if (!ports_.cores.singbox_exe_exists()) {
      post_abort(gen, ports_.cores.singbox_missing_text());
      return;
    }
    if (!ports_.probes._is_admin() && !ports_.cores.singbox_holds_right()) {
      post_abort(gen, ports_.cores.tun_right_text().value_or(NEED_ADMIN));
      return;
    }
  }

  std::string last_error = NO_ANSWER;
  const int total = static_cast<int>(order.size());
  for (int i = 0; i < total; ++i) {
    const int index = order[static_cast<std::size_t>(i)];
    const ServerNode& node = cap.servers[static_cast<std::size_t>(index)];
    BringUpAttempt attempt{*this, tun ? TUN_MODE : PROXY_MODE, gen, cap, index, node, i + 1, total};
    const BringUpEnd end = attempt.run();
    if (end.kind != BringUpEnd::Kind::failed) return;
    const BringUpError& error = end.error;
    if (error.on_fail == BringUpFailure::end_run) {
      post_abort(gen, error.text);
      return;
    }
    last_error = error.text;
    if (error.on_fail == BringUpFailure::mark_node) mark_failed_key(_server_key(node));
  }
  post_abort(gen, last_error);
}

// ---- Bringing one node up ----

BringUpEnd BringUpAttempt::run() {
  const std::span<const BringUp> steps = mode.steps;
  if (cancelled()) return {BringUpEnd::Kind::stopped, {}};
  engine.post_progress(gen, number, total, candidate_label(node));
  std::size_t done = 0;
  // The one way back: what the steps done so far started is stopped, last first.
  auto unwind = [&] {
    while (done > 0) {
      const BringUp& step = steps[--done];
      if (step.undo) (this->*step.undo)();
    }
  };
  try {
    for (const BringUp& step : steps) {
      if (cancelled()) {
        unwind();
        return {BringUpEnd::Kind::stopped, {}};
      }
      if (step.stage_before) engine.stage(step.stage_before);
      StepResult result = (this->*step.run)();
      if (!result.ok) {
        unwind();
        // A run ended meanwhile reports nothing and blames no node.
        if (cancelled()) return {BringUpEnd::Kind::stopped, {}};
        return {BringUpEnd::Kind::failed, {step.step, std::move(result.error), step.on_fail}};
      }
      ++done;
      if (step.stage_after) engine.stage(step.stage_after);
    }
  } catch (...) {
    unwind();
    throw;
  }
  engine.after_commit(gen, index, node, number, std::move(geo), mode.tun);
  return {BringUpEnd::Kind::connected, {}};
}

// A firewall that cannot be set is said once and the session goes on without it.
void ConnectEngine::arm_firewall(std::uint64_t gen, const ServerNode& node, const Capture& cap) {
  std::optional<std::string> problem;
  try {
    problem = ports_.firewall->arm(node, cap.turbo);
  } catch (const std::exception& e) {
    problem = std::string("Kill Switch: брандмауэр не включён — ") + e.what();
  }
  if (!problem) return;
  post([this, gen, text = *problem] {
    if (gen != run_gen_.load()) return;
    shell_.toast(text, app::Tone::error, 4200);
    display_._refresh_diagnostics();
  });
}

// Under _proxy_lock: the session is committed in one step.
void ConnectEngine::commit_flags(bool proxy_owned) {
  state_._proxy_owned = proxy_owned;
  state_.is_connected = true;
  state_._connecting = false;
  const double now = ports_.system.now();
  state_.session_start = now;
  std::optional<IoTotals> io;
  try {
    // is_connected is already true here, so an exception let through would make run_worker stop
    // the core of a committed session. Without totals the session simply has no traffic baseline.
    io = ports_.system.io_totals();
  } catch (...) {
  }
  state_._io_start = io;
  if (io) {
    state_._io_prev = IoSample{now, io->received, io->sent};
  } else {
    state_._io_prev.reset();
  }
}

void ConnectEngine::after_commit(std::uint64_t gen, int index, const ServerNode& node, int attempt,
                                 std::optional<json> geo, bool tun) {
  // The failed mark is a set of node keys with its own lock; the two locks are never held together.
  state_.clear_failed(_server_key(node));
  if (cancelled(gen)) return;  // a teardown right after the commit already undid the session
  start_monitor(gen);
  // Attempts count from 1, so 2 or more means an earlier candidate failed first.
  const bool failover = attempt > 1;
  post([this, geo, index, key = _server_key(node), failover, gen] {
    _on_connected(geo, index, key, failover, gen);
  });
  stage("connected");
  // A proxy probe can succeed without geo, and then the address is looked up separately. A TUN
  // attempt gets here only with geo set.
  if (!tun && !geo) ports_.services._update_my_real_ip_async();
}

}  // namespace korvi::engine
