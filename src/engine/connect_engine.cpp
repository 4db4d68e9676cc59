#include "engine/connect_engine.h"

#include <system_error>

#include "app/log.h"
#include "nodes/server_node.h"

namespace korvi::engine {

using app::UiQueue, app::json, app::log_line;
using nodes::AppState, nodes::_server_key;

ConnectEngine::ConnectEngine(AppState& state, UiQueue& ui, ConnectionView& display, app::ShellDisplay& shell,
                             AccountGate& gate, ConnectPorts ports, ConnectOptions options)
    : state_(state),
      ui_(ui),
      display_(display),
      shell_(shell),
      gate_(gate),
      ports_(ports),
      options_(std::move(options)),
      ui_gate_(std::make_shared<service::WorkerGate>(ui_)) {}

ConnectEngine::~ConnectEngine() {
  ui_gate_->close();
  state_._app_closing.set();
  state_._monitor_stop.set();
  std::thread worker, monitor;
  {
    std::lock_guard lock(threads_mutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
  {
    std::lock_guard lock(threads_mutex_);
    monitor = std::move(monitor_);
  }
  if (monitor.joinable()) monitor.join();
  wake_prober();
  join_prober();
}

bool ConnectEngine::gate_open() {
  return gate_.signed_in() && !gate_.banned();
}

void ConnectEngine::_toggle() {
  if (state_._connecting.load()) return;
  if (state_.is_connected.load()) {
    _disconnect();
    return;
  }
  if (!gate_.signed_in()) {
    shell_.toast("Сначала войдите в аккаунт — без него VPN не включается", app::Tone::warning, 3000);
    shell_.switch_page(app::Page::account);
    shell_.focus_login();
    return;
  }
  if (gate_.banned()) {
    shell_.toast("Аккаунт заблокирован администратором", app::Tone::error, 3200);
    shell_.switch_page(app::Page::account);
    return;
  }
  state_._reconnect_attempts = 0;
  lost_unrecovered_ = false;
  _start_connecting();
}

void ConnectEngine::_start_connecting() {
  {
    std::lock_guard lock(state_._state_lock);
    if (state_.servers.empty()) return;
  }
  if (state_._connecting.load() || state_.is_connected.load()) return;
  state_._connecting = true;
  display_.show(connection_event(Connecting{}));
  display_._refresh_diagnostics();

  const std::uint64_t gen = ++run_gen_;
  const bool tun = state_.vpn_mode_now() == "tun";
  std::optional<std::string> failure;
  {
    std::lock_guard lock(threads_mutex_);
    // Held apart from the new thread's closure: if the thread cannot start, the closure is destroyed
    // and a joinable thread inside it would end the process.
    auto previous = std::make_shared<std::thread>(std::move(worker_));
    try {
      ++worker_alive_;
      // A worker overtaken by a teardown may still be inside a blocking step; the new one waits for
      // it so two workers never drive the cores at once.
      worker_ = std::thread([this, gen, tun, previous] {
        if (previous->joinable()) previous->join();
        // A proof of the session before may still be under way; it must not meet this run's core.
        join_prober();
        run_worker(gen, tun);
        --worker_alive_;
      });
    } catch (const std::system_error& e) {
      --worker_alive_;
      worker_ = std::move(*previous);
      failure = e.what();
    }
  }
  if (failure) _abort_connection("Не удалось запустить подключение: " + *failure, gen);
}

void ConnectEngine::_on_connected(const std::optional<json>& geo, int index, const std::string& key,
                                  bool failover, std::uint64_t gen) {
  // A teardown between the commit and this moment already ended the session.
  if (gen != run_gen_.load() || !state_.is_connected.load()) return;
  state_._reconnect_attempts = 0;
  lost_unrecovered_ = false;
  {
    // The index is a position in the run's copy; the list may have been edited since.
    std::lock_guard lock(state_._state_lock);
    const int count = static_cast<int>(state_.servers.size());
    if (index < 0 || index >= count || _server_key(state_.servers[static_cast<std::size_t>(index)]) != key) {
      index = -1;
      for (int i = 0; i < count && index < 0; ++i) {
        if (_server_key(state_.servers[static_cast<std::size_t>(i)]) == key) index = i;
      }
    }
  }
  if (index >= 0 && index != state_.active_server_idx.load()) {
    state_.active_server_idx = index;
    display_._refresh_active_server_info();
  }
  display_.show(connection_event(Connected{geo, index, failover}));
  ports_.services._measure_active_async();
  ports_.services.post_usage_event("connect");
}

void ConnectEngine::_abort_connection(const std::string& error_msg, std::uint64_t gen) {
  if (gen != run_gen_.load()) return;  // the run was ended by a teardown or replaced
  state_._connecting = false;
  {
    std::lock_guard lock(state_._proxy_lock);
    restore_owned_proxy();
    state_.is_connected = false;
  }
  display_.show(connection_event(ConnectFailed{error_msg}));
  log_line("Ошибка подключения: " + error_msg);
  ports_.services._update_my_real_ip_async();
  display_._refresh_diagnostics();
  display_._render_server_list();
}

void ConnectEngine::_mark_failed(int index) {
  std::string key;
  {
    std::lock_guard lock(state_._state_lock);
    if (index < 0 || index >= static_cast<int>(state_.servers.size())) return;
    key = _server_key(state_.servers[static_cast<std::size_t>(index)]);
  }
  mark_failed_key(key);
}

void ConnectEngine::mark_failed_key(const std::string& key) {
  state_.mark_failed(key);
  post([this] { display_._render_server_list(); });
}

void ConnectEngine::post(std::function<void()> fn) {
  service::WorkerGate::post(ui_gate_, std::move(fn));
}

}  // namespace korvi::engine
