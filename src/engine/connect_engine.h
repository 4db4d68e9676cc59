#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/json.h"
#include "app/shell_display.h"
#include "app/ui_queue.h"
#include "engine/connect_ports.h"
#include "engine/connection_view.h"
#include "nodes/app_state.h"
#include "service/worker_gate.h"

namespace korvi::engine {

// Whether the account lets a connection start (signed in, not blocked).
class AccountGate {
 public:
  virtual ~AccountGate() = default;
  virtual bool signed_in() = 0;
  virtual bool banned() = 0;
};

struct BringUpAttempt;

struct ConnectOptions {
  std::filesystem::path xray_config;
  std::filesystem::path singbox_config;
  std::filesystem::path xray_log;
  std::filesystem::path singbox_log;
  double monitor_interval = 3.0;
  // Seconds between proofs that a connected tunnel still carries traffic.
  double proof_interval = 30.0;
  // After a failed proof the second one comes sooner: a dead node is told from a blip quickly.
  double proof_retry_interval = 5.0;
  int reconnect_delay_ms = 2500;
  // Called from the worker at each step of a successful attempt (spawn, ports, proof, commit...),
  // and from the supervision after each proof of a connected session.
  std::function<void(const std::string& stage)> on_stage;
};

// Connect runs, supervision and every way a session ends. Operations named like the program's own
// run on the UI thread unless noted; the worker and the monitor post to the display through ui.
//
// Every run has a generation number. A teardown or a new run bumps it, and a worker whose number is
// no longer current stops silently: it never commits, never reports, and never leaves a core behind.
class ConnectEngine {
 public:
  ConnectEngine(nodes::AppState& state, app::UiQueue& ui, ConnectionView& display, app::ShellDisplay& shell,
                AccountGate& gate, ConnectPorts ports, ConnectOptions options);
  ~ConnectEngine();  // raises the closing events and waits for its threads
  ConnectEngine(const ConnectEngine&) = delete;
  ConnectEngine& operator=(const ConnectEngine&) = delete;

  void _toggle();
  void _start_connecting();
  void _disconnect();
  void _teardown();
  void _repair_network();
  void _emergency_cleanup();  // takes no lock, changes no flag: safe at process exit
  // The kill switch was turned off while no session is up: a table kept after a loss goes.
  void release_firewall_when_idle();
  void _finish_close();  // the engine's part of closing: events raised for good, teardown
  void _mark_failed(int index);
  // Any thread: the network changed or the machine woke up; a connected session proves its tunnel
  // at once instead of at the next period, and a session lost and not yet back is started again.
  void request_proof();

  bool gate_open();
  std::uint64_t generation() const { return run_gen_.load(); }
  // True while a connect worker thread is alive (tests, the headless client's exit).
  bool worker_alive() const { return worker_alive_.load() > 0; }
  // An automatic reconnect is scheduled and has not come due yet.
  bool reconnect_pending() const { return reconnects_pending_.load() > 0; }

 private:
  struct Capture;
  friend struct BringUpAttempt;  // the steps of one attempt and their runner

  void run_worker(std::uint64_t gen, bool tun);
  void _worker_connect(std::uint64_t gen);
  void _worker_connect_tun(std::uint64_t gen);
  void run_candidates(std::uint64_t gen, bool tun);
  void after_commit(std::uint64_t gen, int index, const nodes::ServerNode& node, int attempt,
                    std::optional<app::json> geo, bool tun);
  void commit_flags(bool proxy_owned);
  void arm_firewall(std::uint64_t gen, const nodes::ServerNode& node, const Capture& cap);
  // keep_firewall: a lost tunnel keeps the kill switch's table until the session is ended.
  void teardown(bool keep_firewall);
  void start_monitor(std::uint64_t gen);
  void _monitor_loop(std::uint64_t gen);
  void _proof_loop(std::uint64_t gen);
  bool session_over(std::uint64_t gen) const;
  void wake_prober();
  void join_prober();

  // UI-thread ends of the posted events.
  void _on_connected(const std::optional<app::json>& geo, int index, const std::string& key, bool failover,
                     std::uint64_t gen);
  void _abort_connection(const std::string& error_msg, std::uint64_t gen);
  // Under _proxy_lock: puts the user's proxy back when the session owns it (a failure logged) and
  // clears _proxy_owned. The one restore of a failed run and of a teardown.
  void restore_owned_proxy();
  void _on_tunnel_lost(std::uint64_t gen);
  void cancel_reconnect();
  void rejoin_after_loss();

  bool cancelled(std::uint64_t gen) const;
  void post_abort(std::uint64_t gen, const std::string& text);
  void post_progress(std::uint64_t gen, int attempt, int total, const std::string& label);
  void mark_failed_key(const std::string& key);
  std::optional<std::string> write_config(const std::filesystem::path& path, const std::string& config);
  void stage(const char* name);
  // Every event for the UI thread goes through here: once the engine is gone, queued ones do nothing.
  void post(std::function<void()> fn);

  nodes::AppState& state_;
  app::UiQueue& ui_;
  ConnectionView& display_;
  app::ShellDisplay& shell_;
  AccountGate& gate_;
  ConnectPorts ports_;
  ConnectOptions options_;

  std::shared_ptr<service::WorkerGate> ui_gate_;
  std::atomic<std::uint64_t> run_gen_{0};
  std::atomic<int> worker_alive_{0};
  std::atomic<int> reconnects_pending_{0};
  // The last session was lost, not ended by the user, and no session has come up since.
  std::atomic<bool> lost_unrecovered_{false};
  UiTimers::TimerId reconnect_timer_ = 0;  // UI thread only; 0 when none is pending
  std::mutex threads_mutex_;
  std::thread worker_;
  std::thread monitor_;
  std::thread prober_;
  std::mutex proof_mutex_;
  std::condition_variable proof_cv_;
  bool proof_due_ = false;  // under proof_mutex_
};

}  // namespace korvi::engine
