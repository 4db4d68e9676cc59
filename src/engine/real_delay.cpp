#include "engine/real_delay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/json.h"
#include "cores/core_launch.h"
#include "cores/xray_config.h"
#include "engine/probes.h"
#include "platform/path_text.h"

namespace korvi::engine {

using app::Event, app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::data_file, app::json,
    app::write_file_unsynced;
using cores::ConfigError, cores::ConfigResult, cores::ERR_XRAY_MISSING, cores::ERR_XRAY_START_PREFIX,
    cores::JsonLayout, cores::build_xray_config, cores::find_xray_executable;
using nodes::ServerNode;

namespace {

using Clock = std::chrono::steady_clock;

// Below the ephemeral ranges of Linux (32768+) and Windows (49152+), so a port taken here is
// seldom one a connection was just given; the session's fixed ports lie above it.
constexpr int kPortLow = 20000;
constexpr int kPortHigh = 32000;
constexpr int kStartTries = 3;

std::mutex g_ports_mutex;
std::set<int> g_ports_in_use;  // by the cores of this process still running

class PortLease {
 public:
  explicit PortLease(platform::TcpConnector& connector) {
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(kPortLow, kPortHigh);
    for (int i = 0; i < 64 && port_ == 0; ++i) {
      int candidate = 0;
      {
        std::lock_guard lock(g_ports_mutex);
        candidate = pick(rng);
        if (candidate == PROXY_PORT_SOCKS || candidate == PROXY_PORT_HTTP ||
            !g_ports_in_use.insert(candidate).second)
          continue;
      }
      // Something already listening there belongs to someone else.
      bool taken = false;
      try {
        taken = connector.open("127.0.0.1", candidate, 0.2) != nullptr;
      } catch (...) {
      }
      if (!taken) {
        port_ = candidate;
      } else {
        std::lock_guard lock(g_ports_mutex);
        g_ports_in_use.erase(candidate);
      }
    }
  }
  ~PortLease() {
    if (port_ == 0) return;
    std::lock_guard lock(g_ports_mutex);
    g_ports_in_use.erase(port_);
  }
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
};

// Ends the core however the measurement ended.
struct CoreGuard {
  std::shared_ptr<platform::ChildProcess> process;
  std::filesystem::path config;
  ~CoreGuard() {
    if (process) {
      try {
        process->terminate();
        if (!process->wait_for(1.0)) {
          process->kill();
          process->wait_for(2.0);
        }
      } catch (...) {
      }
    }
    std::error_code ec;
    if (!config.empty()) std::filesystem::remove(config, ec);
  }
};

std::string random_name() {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const char* hex = "0123456789abcdef";
  std::string s;
  auto v = rng();
  for (int i = 0; i < 16; ++i) s.push_back(hex[(v >> (i * 4)) & 0xF]);
  return s;
}

double seconds_left(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

}  // namespace

ConfigResult<std::string> xray_config_on_port(const ServerNode& node, int socks_port) {
  // Everything goes through the node, local addresses too: the measurement is of the node.
  auto built = build_xray_config(node, true, true, false, JsonLayout::compact);
  if (!built) return ConfigError{built.error()};
  json config = json::parse(*built, nullptr, false);
  if (config.is_discarded() || !config.is_object()) return ConfigError{"Сбой сборки конфигурации"};
  json inbounds = json::array();
  for (auto& in : config.value("inbounds", json::array())) {
    if (in.value("protocol", "") != "socks") continue;
    in["port"] = socks_port;
    inbounds.push_back(in);
  }
  config["inbounds"] = inbounds;
  config["log"] = json{{"loglevel", "none"}};
  return config.dump();
}

RealDelay::RealDelay(Endpoints endpoints, RealDelaySettings settings, platform::ProcessSpawner& spawner,
                     platform::TcpConnector& connector)
    : endpoints_(std::move(endpoints)),
      settings_(std::move(settings)),
      spawner_(spawner),
      connector_(connector) {}

RealDelayResult RealDelay::measure(const ServerNode& node, const Event* cancel) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(settings_.bound));
  auto cancelled = [&] { return cancel && cancel->is_set(); };
  auto fail = [](std::string text) { return RealDelayResult{std::nullopt, std::move(text)}; };

  const std::filesystem::path exe =
      settings_.executable.empty() ? find_xray_executable() : settings_.executable;
  std::error_code ec;
  if (exe.empty() || !std::filesystem::exists(exe, ec)) return fail(ERR_XRAY_MISSING);
  const std::filesystem::path dir =
      settings_.config_dir.empty() ? data_file("realdelay") : settings_.config_dir;
  std::filesystem::create_directories(dir, ec);

  for (int attempt = 0; attempt < kStartTries && !cancelled() && seconds_left(deadline) > 0; ++attempt) {
    PortLease lease(connector_);
    if (lease.port() == 0) return fail("Нет свободного локального порта");
    auto config = xray_config_on_port(node, lease.port());
    if (!config) return fail(config.error());
    CoreGuard core;
    core.config = dir / ("realdelay-" + random_name() + ".json");
    if (auto err = write_file_unsynced(core.config, *config)) return fail("Сбой записи конфига: " + *err);

    platform::SpawnRequest req;
    req.executable = exe;
    req.args = {"run", "-c", path_text(core.config)};
    req.working_dir = exe.parent_path();
    platform::SpawnResult started;
    try {
      started = spawner_.spawn(req);
    } catch (const std::exception& e) {
      started.error = e.what();
    }
    if (!started.process) return fail(ERR_XRAY_START_PREFIX + started.error);
    core.process = started.process;

    bool ready = false;
    while (!ready && !cancelled() && seconds_left(deadline) > 0 && core.process->is_running()) {
      try {
        ready = connector_.open("127.0.0.1", lease.port(),
                                std::min(0.2, std::max(0.01, seconds_left(deadline)))) != nullptr;
      } catch (...) {
      }
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
      // A core that ended at once most likely found its port taken: another port, if time allows.
      if (!core.process->is_running()) continue;
      return fail(REAL_DELAY_NO_PROXY);
    }

    for (const auto& target : endpoints_.socks_targets) {
      if (cancelled() || seconds_left(deadline) <= 0) break;
      const auto start = Clock::now();
      auto outcome = socks_exchange(connector_, lease.port(), target.address, target.port.value_or(443),
                                    seconds_left(deadline), deadline);
      if (outcome == SocksExchange::reached) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return RealDelayResult{std::max<int>(1, static_cast<int>(ms)), {}};
      }
      if (outcome == SocksExchange::no_core) break;
    }
    return fail(REAL_DELAY_NO_ANSWER);
  }
  // Out of time, cancelled, or the core ended at once on every port tried.
  return fail(cancelled() ? REAL_DELAY_NO_ANSWER : REAL_DELAY_NO_PROXY);
}

std::vector<RealDelayResult> RealDelay::measure_all(
    const std::vector<ServerNode>& nodes,
    const std::function<void(std::size_t, const RealDelayResult&)>& on_result, const Event* cancel) {
  std::vector<RealDelayResult> results(nodes.size());
  std::atomic<std::size_t> next{0};
  const std::size_t workers = std::min(std::max<std::size_t>(1, settings_.max_cores), nodes.size());
  auto work = [&] {
    for (std::size_t i = next++; i < nodes.size(); i = next++) {
      RealDelayResult r;
      try {
        r = measure(nodes[i], cancel);
      } catch (const std::exception& e) {
        r = RealDelayResult{std::nullopt, e.what()};
      } catch (...) {
        r = RealDelayResult{std::nullopt, REAL_DELAY_NO_ANSWER};
      }
      results[i] = r;
      if (on_result) {
        try {
          on_result(i, r);
        } catch (...) {
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  return results;
}

}  // namespace korvi::engine
