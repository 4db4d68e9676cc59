// korvi-cli login / logout / status / update-check / myip: the account service without a window.
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/cli.h"
#include "engine/application.h"
#include "engine/quiet_displays.h"
#include "platform/terminal.h"
#include "service/update_check.h"

namespace {

using korvi::cli::Context;
using korvi::service::AccountCard;

// Holds what the window would show, so the command can print it at the end.
class CliServiceDisplay final : public korvi::engine::QuietDisplays {
 public:
  // Each setter overwrites its text, so after settle() these hold only the last value shown.
  std::string login_error, vip_line, update_label, ip, country;
  std::vector<std::string> toasts;

  void set_login_error(const std::string& text, korvi::app::Tone) override { login_error = text; }
  void set_vip_line(const std::string& text, korvi::app::Tone) override { vip_line = text; }
  void toast(const std::string& text, korvi::app::Tone, int) override { toasts.push_back(text); }
  void set_update_label(const std::string& text, korvi::app::Tone) override { update_label = text; }
  void _ui_set_my_ip(const std::string& i, const std::string& c) override {
    ip = i;
    country = c;
  }
};

// The application as at start-up, without its start-up steps: these commands only talk to the
// account service and keep the data file.
struct AccountCli {
  // The order of these members matters: app is built from display and platform, so it must come
  // last. It is then also destroyed first, while both still exist.
  CliServiceDisplay display;
  korvi::engine::RealPlatform platform;
  korvi::engine::Application app;

  explicit AccountCli(const Context& ctx)
      : platform(proxy_store(ctx)), app(display.displays(), platform.platform()) {}

  // Static because it runs in the initialiser list, before any member has been constructed.
  static std::string proxy_store(const Context& ctx) {
    auto it = ctx.globals.find("--proxy-store");
    return it == ctx.globals.end() ? std::string() : it->second;
  }

  // Runs the UI queue until nothing is under way (every call has its own time-out).
  void settle() {
    // The 30 seconds bound the whole wait. Running out is not reported: settle() simply returns,
    // so callers judge the outcome from the display and the application state.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      app.pump();
      // Both conditions are needed: with no worker left, a callback carrying its result may still
      // be queued, and with an empty queue a worker may still be about to post one.
      if (app.service_workers_in_flight() == 0 && app.ui().size() == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

int cmd_login(Context& ctx) {
  auto args = ctx.positional();
  if (args.size() != 1) {
    std::cerr << "korvi-cli: login ЛОГИН (пароль вводится с терминала или со стандартного ввода)\n";
    return 2;
  }
  auto password = korvi::platform::read_secret_line("Пароль: ");
  if (!password) {
    std::cerr << "Введите логин и пароль\n";
    return 1;
  }
  AccountCli cli(ctx);
  cli.app.sign_in(args[0], *password);
  password.reset();
  cli.settle();
  if (!cli.display.login_error.empty() || !cli.app.signed_in()) {
    std::cerr << (cli.display.login_error.empty() ? "Не удалось войти" : cli.display.login_error) << '\n';
    return 1;
  }
  std::cout << "Вы вошли как " << cli.app.settings().auth_login() << '\n';
  return 0;
}

int cmd_logout(Context& ctx) {
  AccountCli cli(ctx);
  cli.app.sign_out();
  cli.settle();
  std::cout << "Вы вышли из аккаунта\n";
  return 0;
}

int cmd_status(Context& ctx) {
  AccountCli cli(ctx);
  cli.app.refresh_status_line();
  cli.settle();
  std::cout << cli.display.vip_line << '\n';
  korvi::nodes::AppState& state = cli.app.state();
  korvi::app::json fields = korvi::app::json::object();
  fields["signed_in"] = cli.app.signed_in();
  fields["login"] = cli.app.settings().auth_login();
  fields["vip"] = state.auth_vip.load();
  fields["vip_days"] = state.auth_vip_days.load();
  fields["vip_until"] = state.auth_vip_until.load();
  fields["banned"] = state.auth_banned.load();
  fields["device_id"] = cli.app.settings().device_id();
  std::cout << korvi::cli::dump_pretty(fields) << '\n';
  return 0;
}

int cmd_update_check(Context& ctx) {
  AccountCli cli(ctx);
  cli.app.check_updates();
  cli.settle();
  std::cout << cli.display.update_label << '\n';
  const korvi::service::UpdateCheck& check = cli.app.updates();
  // The second output line is optional: the address appears only when a download is ready.
  if (check.download_ready()) std::cout << check._update_url << '\n';
  // The || binds tighter than ?:, so either condition gives 0. rfind with position 0 is a prefix
  // test, which ties the exit code to the label's wording: a label that no longer starts with this
  // text gives 1 unless a download is ready.
  return check.download_ready() || cli.display.update_label.rfind("У вас", 0) == 0 ? 0 : 1;
}

int cmd_myip(Context& ctx) {
  AccountCli cli(ctx);
  cli.app.refresh_public_ip();
  cli.settle();
  // "Определяем..." is the placeholder while a lookup runs; "Ошибка сети" the failed lookup.
  const bool answered =
      !cli.display.ip.empty() && cli.display.ip != "Определяем..." && cli.display.ip != "Ошибка сети";
  // Both lines are printed even without an answer, so a script should go by the exit code. An
  // empty address means the display was never given one, and the placeholder can remain if
  // settle() timed out during the lookup.
  std::cout << cli.display.ip << '\n' << cli.display.country << '\n';
  return answered ? 0 : 1;
}

// These objects exist for their constructors, which add the commands to registry() during static
// initialisation. The map is a function-local static created on first use, so the initialisation
// order between source files does not matter.
korvi::cli::Registrar reg_login("login",
                                "войти в аккаунт: login ЛОГИН (пароль с терминала без эха или со stdin)",
                                cmd_login);
korvi::cli::Registrar reg_logout("logout", "выйти из аккаунта", cmd_logout);
korvi::cli::Registrar reg_status("status", "строка статуса аккаунта и поля аккаунта (JSON)", cmd_status);
korvi::cli::Registrar reg_update("update-check", "проверить обновления", cmd_update_check);
korvi::cli::Registrar reg_myip("myip", "публичный IP и страна", cmd_myip);

}  // namespace
