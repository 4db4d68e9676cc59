// korvi-cli connect: the program's main job without a window.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "app/entry.h"
#include "app/environment.h"
#include "app/log.h"
#include "cli/cli.h"
#include "cli/console_display.h"
#include "engine/application.h"
#include "platform/net_interfaces.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "service/account_session.h"

namespace {

using korvi::cli::Context;

constexpr int EXIT_GATE = 3;

double wall_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The loop of the headless client: the UI queue every 40 ms, the display tick every second, until a
// termination request, or until the client has nothing left to do (a failed run with no reconnect).
int run_session(korvi::engine::Application& app, korvi::cli::ConsoleDisplay& display,
                korvi::platform::TerminationSignals& signals) {
  auto& state = app.state();
  auto& engine = app.connect();
  // The status answer decides a block or an expired session before anything connects.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app.account().workers_in_flight() > 0 && std::chrono::steady_clock::now() < until &&
         !signals.requested()) {
    app.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  app.pump();
  if (signals.requested()) return 0;
  if (!engine.gate_open()) {
    const bool signed_in = !state.auth_token.empty();
    std::cerr << (signed_in ? "Аккаунт заблокирован администратором"
                            : "Сначала войдите в аккаунт — без него VPN не включается")
              << '\n';
    return EXIT_GATE;
  }
  {
    std::lock_guard lock(state._state_lock);
    if (state.servers.empty()) {
      std::cerr << "Нет серверов\n";
      return 1;
    }
  }
  engine._toggle();

  auto next_tick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!signals.requested()) {
    app.pump();
    if (std::chrono::steady_clock::now() >= next_tick) {
      display._tick(wall_now());
      next_tick += std::chrono::seconds(1);
    }
    const bool idle = !state.is_connected.load() && !state._connecting.load();
    if (idle && !engine.reconnect_pending() && app.ui().size() == 0 && !engine.worker_alive()) {
      // Nothing will connect again by itself: a failed run, or a loss with no reconnect left.
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  display.line("Отключение…");
  if (state.is_connected.load() || state._connecting.load()) engine._disconnect();
  app.pump();
  return 0;
}

int cmd_connect(Context& ctx) {
  std::optional<std::string> mode;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    if (ctx.args[i] == "--mode" && i + 1 < ctx.args.size()) {
      mode = ctx.args[++i];
    } else {
      std::cerr << "korvi-cli: connect принимает только --mode tun|proxy\n";
      return 2;
    }
  }
  if (mode && *mode != "tun" && *mode != "proxy") {
    std::cerr << "korvi-cli: режим должен быть tun или proxy\n";
    return 2;
  }

  auto signals = korvi::platform::make_default_termination_signals();
  signals->install();

  korvi::cli::ConsoleDisplay display;
  std::unique_ptr<korvi::engine::Application> app;
  bool second_instance = false;
  korvi::EntrySteps steps;
  steps.construct = [&] {
    korvi::engine::ApplicationOptions options;
    if (auto it = ctx.globals.find("--proxy-store"); it != ctx.globals.end())
      options.proxy_store = it->second;
    options.watcher_program = korvi::platform::executable_dir() / "korvi-cli";
    options.mode = mode;
    try {
      app = std::make_unique<korvi::engine::Application>(
          korvi::engine::ApplicationDisplays{display, display, display, display, display},
          std::move(options));
    } catch (const std::exception& e) {
      std::cerr << "korvi-cli: " << e.what() << '\n';
      throw;
    }
    display.bind(app->state(), []() -> std::optional<korvi::IoTotals> {
      auto c = korvi::platform::default_net_interfaces().byte_counters();
      if (!c) return std::nullopt;
      return korvi::IoTotals{c->received, c->sent};
    });
    app->startup();
  };
  steps.run_loop = [&] {
    int code = run_session(*app, display, *signals);
    app->finish_close();
    return code;
  };
  steps.emergency_cleanup = [&] {
    if (app) app->emergency_cleanup();
  };
  steps.show_second_instance = [&](const std::string& text, const std::string&) {
    second_instance = true;
    std::cerr << text << '\n';
  };
  int code = korvi::run_main(steps);
  // Everything that matters is done (proxy restored, cores stopped, log closed); a worker still
  // inside a blocking request must not hold the exit up.
  const int exit_code = second_instance ? 1 : code;
  std::thread([exit_code] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(exit_code);
  }).detach();
  app.reset();
  std::cout.flush();
  return exit_code;
}

korvi::cli::Registrar reg(
    "connect",
    "подключиться без окна: [--mode tun|proxy]; Ctrl+C или SIGTERM отключают и возвращают "
    "прокси (код 3 — нужен вход в аккаунт)",
    cmd_connect);

}  // namespace
