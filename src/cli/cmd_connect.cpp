// korvi-cli connect: the program's main job without a window.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "app/entry.h"
#include "app/environment.h"
#include "cli/cli.h"
#include "cli/console_display.h"
#include "engine/application.h"
#include "platform/paths.h"
#include "platform/signals.h"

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
  using korvi::engine::AlwaysOnStart;
  // The headless client is an always-on start: the account's status first, then the connection.
  AlwaysOnStart start = app.schedule_always_on_start(true);
  while (start == AlwaysOnStart::waiting && !signals.requested()) {
    app.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = app.always_on_start();
  }
  if (signals.requested()) return 0;
  switch (start) {
    case AlwaysOnStart::signed_out:
      std::cerr << "Сначала войдите в аккаунт — без него VPN не включается\n";
      return EXIT_GATE;
    case AlwaysOnStart::banned:
      std::cerr << "Аккаунт заблокирован администратором\n";
      return EXIT_GATE;
    case AlwaysOnStart::none:
      std::cerr << "Нет серверов\n";
      return 1;
    default:
      break;
  }

  auto next_tick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!signals.requested()) {
    app.pump();
    if (std::chrono::steady_clock::now() >= next_tick) {
      display.show_tick(app.tick(wall_now()));
      next_tick += std::chrono::seconds(1);
    }
    // Nothing will connect again by itself: a failed run, or a loss with no reconnect left.
    if (app.idle()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  display.line("Отключение…");
  if (app.connected() || app.connecting()) app.disconnect();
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
  std::unique_ptr<korvi::engine::RealPlatform> platform;
  std::unique_ptr<korvi::engine::Application> app;
  bool second_instance = false;
  korvi::app::EntrySteps steps;
  int exit_code = 0;
  steps.construct = [&] {
    korvi::engine::ApplicationOptions options;
    options.watcher_program = korvi::platform::executable_dir() / "korvi-cli";
    options.mode = mode;
    try {
      std::string store;
      if (auto it = ctx.globals.find("--proxy-store"); it != ctx.globals.end()) store = it->second;
      platform = std::make_unique<korvi::engine::RealPlatform>(store, options.watcher_program);
      app = std::make_unique<korvi::engine::Application>(display.displays(), platform->platform(),
                                                         std::move(options));
    } catch (const std::exception& e) {
      std::cerr << "korvi-cli: " << e.what() << '\n';
      throw;
    }
    display.bind(app->state());
    display.set_proxy_system_wide(platform->platform().proxy_store.system_wide());
    app->startup();
  };
  steps.run_loop = [&] {
    exit_code = run_session(*app, display, *signals);
    // Everything that matters is done once this returns (proxy restored, cores stopped); a worker
    // still inside a blocking request must not hold the exit up.
    app->finish_close(std::nullopt, exit_code);
    return exit_code;
  };
  steps.emergency_cleanup = [&] {
    if (app) app->emergency_cleanup();
  };
  steps.show_second_instance = [&](const std::string& text, const std::string&) {
    second_instance = true;
    std::cerr << text << '\n';
  };
  int code = korvi::app::run_main(steps);
  if (second_instance) code = 1;
  app.reset();
  platform.reset();
  std::cout.flush();
  return code;
}

korvi::cli::Registrar reg(
    "connect",
    "подключиться без окна: [--mode tun|proxy]; Ctrl+C или SIGTERM отключают и возвращают "
    "прокси (код 3 — нужен вход в аккаунт)",
    cmd_connect);

}  // namespace
