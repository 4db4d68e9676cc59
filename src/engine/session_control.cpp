#include "app/log.h"
#include "engine/connect_engine.h"

namespace korvi::engine {

namespace {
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
  state_._monitor_stop.clear();
  std::lock_guard lock(threads_mutex_);
  monitor_ = std::thread([this, gen] {
    try {
      _monitor_loop(gen);
    } catch (...) {
    }
  });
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

  int announce = 0;
  if (state_.auto_reconnect_mode.load() && state_._reconnect_attempts.load() < 3) {
    announce = ++state_._reconnect_attempts;
  }
  display_._on_tunnel_lost(tail, announce);
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
  display_._render_server_list();
  log_line("Туннель потерян. " + tail);
  // Fail-closed: with no reconnect coming the user must know why nothing gets through.
  if (announce == 0 && ports_.firewall && ports_.firewall->armed()) {
    display_.toast("Kill Switch держит трафик закрытым — «Восстановить интернет» откроет его", "yellow",
                   4200);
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
  // The user asked to be off: a reconnect still due from an earlier loss must not undo that.
  cancel_reconnect();
  _teardown();
  display_._disconnect();
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
  display_._render_server_list();
  guarded([&] { ports_.services.post_usage_event("disconnect"); });
}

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
  state_._app_closing.set();
  std::optional<std::string> err = guarded([&] {
    _teardown();
    StepResult r = ports_.proxy.restore();
    if (!r.ok) throw std::runtime_error(r.error);
  });
  if (err) log_line("Сбой аварийного восстановления: " + *err);
  state_._app_closing.clear();
  display_._set_state_idle("СЕТЬ ВОССТАНОВЛЕНА", "Настройки прокси сброшены", "green");
  display_.toast("Интернет восстановлен", "green", 2400);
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
  cancel_reconnect();
  if (auto err = guarded([&] { _teardown(); })) log_line("Сбой при закрытии: " + *err);
}

}  // namespace korvi::engine
