#include <algorithm>
#include <set>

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

bool ConnectEngine::cancelled(std::uint64_t gen) const {
  return state_._app_closing.is_set() || gen != run_gen_.load();
}

void ConnectEngine::stage(const char* name) {
  if (options_.on_stage) options_.on_stage(name);
}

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
    const int attempt = i + 1;
    Outcome out = tun ? attempt_tun(gen, cap, index, node, attempt, total)
                      : attempt_proxy(gen, cap, index, node, attempt, total);
    switch (out.kind) {
      case Kind::connected:
      case Kind::stop:
        return;
      case Kind::abort:
        post_abort(gen, out.text);
        return;
      case Kind::failed:
        last_error = out.text;
        if (out.mark) mark_failed_key(_server_key(node));
        break;
    }
  }
  post_abort(gen, last_error);
}

ConnectEngine::Outcome ConnectEngine::attempt_proxy(std::uint64_t gen, const Capture& cap, int index,
                                                    const ServerNode& node, int attempt, int total) {
  auto& cores = ports_.cores;
  const Outcome stop{Kind::stop, {}, false};
  if (cancelled(gen)) return stop;
  post_progress(gen, attempt, total, candidate_label(node));

  // After a loss the table still stands for the old node: the new core must reach this one.
  if (ports_.firewall && ports_.firewall->armed()) arm_firewall(gen, node, cap);

  cores._kill_xray();
  stage("swept");
  if (cores._ports_busy()) {
    ports_.system.pause(state_._app_closing, 1.0);
    if (cancelled(gen)) return stop;
    if (cores._ports_busy()) return {Kind::failed, PORTS_BUSY, false};
  }

  BuiltConfig built = ports_.configs.build_xray_config(node, cap.dns_leak, cap.kill_switch, cap.turbo);
  if (!built.config) return {Kind::failed, built.error, true};
  // A core that would start and quietly drop what the node needs is never started for it.
  if (auto refused = cores.fit_xray_config(*built.config)) return {Kind::failed, *refused, true};
  if (auto err = write_config(options_.xray_config, *built.config)) {
    return {Kind::failed, "Сбой записи конфига: " + *err, false};
  }

  stage("spawn");
  StepResult spawned = cores._spawn_xray();
  if (!spawned.ok) return {Kind::failed, spawned.error, false};

  auto stop_core = [&] {
    cores._kill_xray();
    return stop;
  };
  if (!cores._wait_for_ports(8.0)) {
    if (cancelled(gen)) return stop_core();
    std::string line = tail_file(options_.xray_log, 90);
    cores._kill_xray();
    if (line.empty()) return {Kind::failed, "Ядро не подняло локальный прокси", true};
    return {Kind::failed, "Ядро не запустилось: " + utf8_prefix(line, 64), true};
  }
  stage("ports");

  ProbeOutcome probe = ports_.probes._probe_tunnel();
  if (!probe.ok) {
    if (cancelled(gen)) return stop_core();
    ports_.system.pause(state_._app_closing, 1.0);
    if (cancelled(gen)) return stop_core();
    probe = ports_.probes._probe_tunnel();
    if (!probe.ok) {
      if (cancelled(gen)) return stop_core();
      cores._kill_xray();
      return {Kind::failed, "Сервер не отвечает — выберите другой узел", true};
    }
  }
  stage("proof");

  {
    std::lock_guard lock(state_._proxy_lock);
    if (cancelled(gen)) return stop_core();
    StepResult enabled = ports_.proxy.enable();
    if (!enabled.ok) {
      cores._kill_xray();
      return {Kind::abort, "Нет доступа к настройкам прокси: " + enabled.error, false};
    }
    commit_flags(true);
    if (ports_.firewall && cap.kill_switch) arm_firewall(gen, node, cap);
  }
  stage("commit");
  after_commit(gen, index, node, attempt, std::move(probe.geo), false);
  return {Kind::connected, {}, false};
}

ConnectEngine::Outcome ConnectEngine::attempt_tun(std::uint64_t gen, const Capture&, int index,
                                                  const ServerNode& node, int attempt, int total) {
  auto& cores = ports_.cores;
  const Outcome stop{Kind::stop, {}, false};
  if (cancelled(gen)) return stop;
  post_progress(gen, attempt, total, candidate_label(node));

  // The core's strict route guards this mode; a proxy session's table would only get in its way.
  if (ports_.firewall && ports_.firewall->armed()) ports_.firewall->release();
  cores._kill_xray();
  cores._stop_singbox();

  BuiltConfig built = ports_.configs.build_singbox_config(node);
  if (!built.config) return {Kind::failed, built.error, true};
  if (auto err = write_config(options_.singbox_config, *built.config)) {
    return {Kind::failed, "Сбой записи конфига: " + *err, false};
  }

  stage("spawn");
  StepResult spawned = cores._spawn_singbox();
  if (!spawned.ok) return {Kind::failed, spawned.error, false};

  auto stop_core = [&] {
    cores._stop_singbox();
    return stop;
  };
  if (!ports_.probes._wait_tun(25.0)) {
    if (cancelled(gen)) return stop_core();
    std::string line = tail_file(options_.singbox_log, 120);
    cores._stop_singbox();
    if (line.empty()) return {Kind::failed, "Туннель не поднялся", true};
    return {Kind::failed, "Туннель не поднялся: " + utf8_prefix(line, 70), true};
  }
  stage("interface");

  std::optional<json> geo = ports_.probes._probe_tun();
  if (!geo) {
    if (cancelled(gen)) return stop_core();
    geo = ports_.probes._probe_tun();
    if (!geo) {
      if (cancelled(gen)) return stop_core();
      cores._stop_singbox();
      return {Kind::failed, "Туннель поднялся, но трафик не идёт — пробуем другой узел", true};
    }
  }
  stage("proof");

  {
    std::lock_guard lock(state_._proxy_lock);
    if (cancelled(gen)) return stop_core();
    commit_flags(false);
  }
  stage("commit");
  after_commit(gen, index, node, attempt, std::move(geo), true);
  return {Kind::connected, {}, false};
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
  const bool failover = attempt > 1;
  post([this, geo, index, key = _server_key(node), failover, gen] {
    _on_connected(geo, index, key, failover, gen);
  });
  stage("connected");
  if (!tun && !geo) ports_.services._update_my_real_ip_async();
}

}  // namespace korvi::engine
