#include <algorithm>
#include <chrono>

#include "app/log.h"
#include "engine/connect_engine.h"

namespace korvi::engine {

using app::log_line, app::tail_file;

namespace {
// Turns a throw into its message, with nullopt for success, so one failing cleanup step cannot
// skip the steps after it.
template <class Fn>
std::optional<std::string> guarded(Fn&& fn) {
  try {
    fn();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("неизвестная ошибка");
  }
}
}  // namespace

void ConnectEngine::start_monitor(std::uint64_t gen) {
  std::thread previous;
  {
    std::lock_guard lock(threads_mutex_);
    previous = std::move(monitor_);
  }
  // The previous session's loop was told to stop by its teardown; let it finish before the event
  // is cleared for the new one.
  if (previous.joinable()) previous.join();
  join_prober();
  state_._monitor_stop.clear();
  {
    // A change seen while no session was up says nothing about this one.
    std::lock_guard lock(proof_mutex_);
    proof_due_ = false;
  }
  std::lock_guard lock(threads_mutex_);
  monitor_ = std::thread([this, gen] {
    try {
      _monitor_loop(gen);
    } catch (...) {
    }
  });
  prober_ = std::thread([this, gen] {
    try {
      _proof_loop(gen);
    } catch (...) {
    }
  });
}

bool ConnectEngine::session_over(std::uint64_t gen) const {
  return state_._monitor_stop.is_set() || state_._app_closing.is_set() || gen != run_gen_.load();
}

void ConnectEngine::wake_prober() {
  std::lock_guard lock(proof_mutex_);
  proof_cv_.notify_all();
}

void ConnectEngine::join_prober() {
  std::thread prober;
  {
    std::lock_guard lock(threads_mutex_);
    prober = std::move(prober_);
  }
  if (prober.joinable()) prober.join();
}

void ConnectEngine::request_proof() {
  {
    std::lock_guard lock(proof_mutex_);
    proof_due_ = true;
  }
  proof_cv_.notify_all();
  if (lost_unrecovered_.load()) post([this] { rejoin_after_loss(); });
}

// The reconnect after a loss may have failed because the network was away; its return is the
// moment to try again. A burst of changes starts one run: the later ones find it under way.
void ConnectEngine::rejoin_after_loss() {
  if (!lost_unrecovered_.load() || state_._connecting.load() || state_.is_connected.load()) return;
  if (reconnect_pending() || !state_.auto_reconnect_mode.load() || !gate_open()) return;
  _start_connecting();
}

// A live core is not a working tunnel: a node that went away, a sleep or a changed network leave
// the core running over nothing. Two failed proofs in a row are a lost tunnel; one may be a blip.
void ConnectEngine::_proof_loop(std::uint64_t gen) {
  const auto period = std::chrono::duration<double>(options_.proof_interval);
  const auto retry =
      std::chrono::duration<double>(std::min(options_.proof_interval, options_.proof_retry_interval));
  int failures = 0;
  for (;;) {
    {
      std::unique_lock lock(proof_mutex_);
      proof_cv_.wait_for(lock, failures > 0 ? retry : period,
                         [&] { return proof_due_ || session_over(gen); });
      proof_due_ = false;
    }
    if (session_over(gen)) return;
    if (!state_.is_connected.load()) continue;
    const bool tun = state_.vpn_mode_now() == "tun";
    const bool ok = tun ? ports_.probes._probe_tun().has_value() : ports_.probes._probe_tunnel().ok;
    // The session ended while the proof ran: its answer belongs to nobody.
    if (session_over(gen)) return;
    stage(ok ? "supervision proof passed" : "supervision proof failed");
    failures = ok ? 0 : failures + 1;
    if (failures >= 2) {
      post([this, gen] { _on_tunnel_lost(gen); });
      return;
    }
  }
}

void ConnectEngine::_monitor_loop(std::uint64_t gen) {
  while (!state_._monitor_stop.is_set() && !state_._app_closing.is_set() && gen == run_gen_.load()) {
    if (state_.is_connected.load()) {
      const bool tun = state_.vpn_mode_now() == "tun";
      const bool alive = tun ? ports_.cores.singbox_running() : ports_.cores.xray_running();
      if (!alive) {
        post([this, gen] { _on_tunnel_lost(gen); });
        return;
      }
      if (!tun && state_._proxy_owned.load() && state_.kill_switch_mode.load()) {
        // Kill switch: another program changed the proxy; put ours back, no new backup.
        guarded([&] {
          if (ports_.proxy.is_ours()) return;
          std::lock_guard lock(state_._proxy_lock);
          // Checked again under the lock: _teardown may have restored the proxy since the first
          // test, and applying ours now would leave it set after the session.
          if (state_.is_connected.load() && state_._proxy_owned.load() && gen == run_gen_.load()) {
            if (ports_.proxy.apply_ours().ok) ports_.proxy.notify();
          }
        });
      }
    }
    state_._monitor_stop.wait_for_seconds(options_.monitor_interval);
  }
}

void ConnectEngine::_on_tunnel_lost(std::uint64_t gen) {
  if (!state_.is_connected.load() || state_._monitor_stop.is_set() || gen != run_gen_.load()) return;
  const bool tun = state_.vpn_mode_now() == "tun";
  const std::string tail = tail_file(tun ? options_.singbox_log : options_.xray_log, 300);
  teardown(true);
  lost_unrecovered_ = true;

  int announce = 0;
  if (state_.auto_reconnect_mode.load() && state_._reconnect_attempts.load() < 3) {
    announce = ++state_._reconnect_attempts;
  }
  display_.show(connection_event(TunnelLost{tail, announce, ports_.firewall && ports_.firewall->armed()}));
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
  display_._render_server_list();
  log_line("Туннель потерян. " + tail);
  // Fail-closed: with no reconnect coming the user must know why nothing gets through.
  if (announce == 0 && ports_.firewall && ports_.firewall->armed()) {
    shell_.toast("Kill Switch держит трафик закрытым — «Восстановить интернет» откроет его",
                 app::Tone::warning, 4200);
  }
  if (announce > 0) {
    cancel_reconnect();  // one pending reconnect at most
    ++reconnects_pending_;
    reconnect_timer_ = ports_.timers.after(options_.reconnect_delay_ms, [this, alive = ui_gate_] {
      if (!alive->open()) return;
      reconnect_timer_ = 0;
      --reconnects_pending_;
      if (gate_open()) _start_connecting();
    });
  }
}

void ConnectEngine::cancel_reconnect() {
  if (reconnect_timer_ == 0) return;
  ports_.timers.cancel(reconnect_timer_);
  reconnect_timer_ = 0;
  --reconnects_pending_;
}

void ConnectEngine::_disconnect() {
  state_._reconnect_attempts = 0;
  lost_unrecovered_ = false;
  // The user asked to be off: a reconnect still due from an earlier loss must not undo that.
  cancel_reconnect();
  _teardown();
  display_.show(connection_event(Disconnected{}));
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
  display_._render_server_list();
  guarded([&] { ports_.services.post_usage_event("disconnect"); });
}

// Takes no lock itself; _teardown calls it holding _proxy_lock. A reported error and a thrown one
// end in the same log line.
void ConnectEngine::restore_owned_proxy() {
  if (state_._proxy_owned.load()) {
    std::optional<std::string> err;
    if (auto thrown = guarded([&] {
          StepResult r = ports_.proxy.restore();
          if (!r.ok) err = r.error;
        })) {
      err = thrown;
    }
    if (err) log_line("Сбой восстановления прокси: " + *err);
  }
  state_._proxy_owned = false;
}

void ConnectEngine::_teardown() {
  teardown(false);
}

void ConnectEngine::teardown(bool keep_firewall) {
  ++run_gen_;  // a worker still in flight must not commit after this
  state_._monitor_stop.set();
  wake_prober();
  state_._connecting = false;
  {
    std::lock_guard lock(state_._proxy_lock);
    state_.is_connected = false;
    restore_owned_proxy();
    if (!keep_firewall && ports_.firewall) {
      if (auto err = guarded([&] { ports_.firewall->release(); }))
        log_line("Сбой снятия брандмауэра Kill Switch: " + *err);
    }
  }
  if (auto err = guarded([&] { ports_.cores._kill_xray(); })) log_line("Сбой остановки ядра: " + *err);
  if (auto err = guarded([&] { ports_.cores._stop_singbox(); })) log_line("Сбой остановки sing-box: " + *err);
  {
    std::lock_guard lock(state_._proxy_lock);
    state_._io_start.reset();
    state_._io_prev.reset();
  }
  guarded([&] { ports_.system.flush_dns(); });
}

void ConnectEngine::_repair_network() {
  lost_unrecovered_ = false;  // the user wants the plain network now, not the tunnel back
  state_._app_closing.set();
  std::optional<std::string> err = guarded([&] {
    _teardown();
    StepResult r = ports_.proxy.restore();
    if (!r.ok) throw std::runtime_error(r.error);
  });
  if (err) log_line("Сбой аварийного восстановления: " + *err);
  state_._app_closing.clear();
  display_.show(
      connection_event(AtRest{"СЕТЬ ВОССТАНОВЛЕНА", "Настройки прокси сброшены", app::Tone::success}));
  shell_.toast("Интернет восстановлен", app::Tone::success, 2400);
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
}

void ConnectEngine::release_firewall_when_idle() {
  if (!ports_.firewall || state_.is_connected.load() || state_._connecting.load()) return;
  std::lock_guard lock(state_._proxy_lock);
  guarded([&] { ports_.firewall->release(); });
}

void ConnectEngine::_emergency_cleanup() {
  if (state_._proxy_owned.load()) guarded([&] { ports_.proxy.restore(); });
  if (ports_.firewall) guarded([&] { ports_.firewall->release(); });
  guarded([&] { ports_.cores._kill_xray(); });
  guarded([&] { ports_.cores._stop_singbox(); });
}

void ConnectEngine::_finish_close() {
  state_._app_closing.set();
  state_._monitor_stop.set();
  wake_prober();
  lost_unrecovered_ = false;
  cancel_reconnect();
  if (auto err = guarded([&] { _teardown(); })) log_line("Сбой при закрытии: " + *err);
}

}  // namespace korvi::engine
