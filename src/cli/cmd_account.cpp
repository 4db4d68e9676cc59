// korvi-cli login / logout / status / update-check / myip: the account service without a window.
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "app/app_state.h"
#include "app/ui_queue.h"
#include "cli/cli.h"
#include "nodes/node_store.h"
#include "nodes/protocol_label.h"
#include "platform/data_protection.h"
#include "platform/os_info.h"
#include "platform/terminal.h"
#include "platform/url_opener.h"
#include "service/account_session.h"
#include "service/geo_lookup.h"
#include "service/update_check.h"
#include "service/usage_events.h"

namespace {

using korvi::cli::Context;
using korvi::service::AccountCard;

// Holds what the window would show, so the command can print it at the end.
class CliServiceDisplay final : public korvi::service::AccountDisplay,
                                public korvi::service::UpdateDisplay,
                                public korvi::service::GeoDisplay {
 public:
  std::optional<std::string> login, password;
  std::string login_error, vip_line, update_label, ip, country;
  std::vector<std::string> toasts;

  std::optional<std::string> login_field_text() override { return login; }
  std::optional<std::string> password_field_text() override { return password; }
  void clear_password_field() override { password = std::string(); }
  void set_login_error(const std::string& text, const std::string&) override { login_error = text; }
  void set_login_button(bool, const std::string&) override {}
  void _refresh_account_ui(const AccountCard&) override {}
  void set_vip_line(const std::string& text, const std::string&) override { vip_line = text; }
  void _focus_login() override {}
  void _switch_page(const std::string&) override {}
  void toast(const std::string& text, const std::string&, int) override { toasts.push_back(text); }
  void set_update_button(const std::string&, bool, bool) override {}
  void set_update_label(const std::string& text, const std::string&) override { update_label = text; }
  void _ui_set_my_ip(const std::string& i, const std::string& c) override {
    ip = i;
    country = c;
  }
  void _refresh_active_server_info() override {}
  void _render_server_list() override {}
  std::string current_page() override { return "home"; }
};

// The pieces these commands share: the state loaded as at start-up and the account session.
struct AccountCli {
  korvi::AppState state;
  korvi::UiQueue ui;
  CliServiceDisplay display;
  korvi::service::ManualUiTimers timers;
  std::unique_ptr<korvi::platform::DataProtection> protection =
      korvi::platform::make_default_data_protection();
  std::unique_ptr<korvi::platform::UrlOpener> opener = korvi::platform::make_default_url_opener();
  std::unique_ptr<korvi::NodeStore> store;
  std::unique_ptr<korvi::service::AccountSession> session;

  AccountCli() {
    store = std::make_unique<korvi::NodeStore>(state, *protection);
    store->load_servers();
    korvi::service::AccountHooks hooks;
    hooks.save_servers = [this] { return store->save_servers(); };
    session = std::make_unique<korvi::service::AccountSession>(state, ui, display, timers, *opener, hooks);
  }

  // Runs the UI queue until nothing is under way (every call has its own time-out).
  void settle(const std::function<int()>& in_flight) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      ui.drain(64);
      if (in_flight() == 0 && ui.size() == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void settle_session() {
    settle([this] { return session->workers_in_flight(); });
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
  AccountCli cli;
  cli.display.login = args[0];
  cli.display.password = std::move(password);
  password.reset();
  cli.session->_do_login();
  cli.settle_session();
  if (!cli.display.login_error.empty() || cli.state.auth_token.empty()) {
    std::cerr << (cli.display.login_error.empty() ? "Не удалось войти" : cli.display.login_error) << '\n';
    return 1;
  }
  std::cout << "Вы вошли как " << cli.state.auth_login << '\n';
  return 0;
}

int cmd_logout(Context&) {
  AccountCli cli;
  cli.session->_do_logout();
  cli.settle_session();
  std::cout << "Вы вышли из аккаунта\n";
  return 0;
}

int cmd_status(Context&) {
  AccountCli cli;
  cli.session->_refresh_vip_async();
  cli.settle_session();
  std::cout << cli.display.vip_line << '\n';
  korvi::json fields = korvi::json::object();
  fields["signed_in"] = cli.session->_account_logged_in();
  fields["login"] = cli.state.auth_login;
  fields["vip"] = cli.state.auth_vip.load();
  fields["vip_days"] = cli.state.auth_vip_days.load();
  fields["vip_until"] = cli.state.auth_vip_until.load();
  fields["banned"] = cli.state.auth_banned.load();
  fields["device_id"] = cli.state.device_id;
  std::cout << korvi::cli::dump_pretty(fields) << '\n';
  return 0;
}

int cmd_update_check(Context&) {
  AccountCli cli;
  auto os = korvi::platform::make_default_os_info();
  korvi::service::UsageEvents events(cli.state, *os,
                                     [](const korvi::ServerNode& n) { return korvi::protocol_label(n); });
  korvi::service::UpdateCheck check(cli.state, cli.ui, cli.display, *cli.opener, &events);
  check._check_updates_async();
  cli.settle([&] { return check.workers_in_flight() + events.posts_in_flight(); });
  std::cout << cli.display.update_label << '\n';
  if (check.download_ready()) std::cout << check._update_url << '\n';
  return check.download_ready() || cli.display.update_label.rfind("У вас", 0) == 0 ? 0 : 1;
}

int cmd_myip(Context&) {
  AccountCli cli;
  korvi::service::GeoLookup::Config config;
  korvi::service::GeoLookup geo(cli.state, cli.ui, cli.display, config);
  geo._update_my_real_ip_async();
  cli.settle([&] { return geo.workers_in_flight(); });
  std::cout << cli.display.ip << '\n' << cli.display.country << '\n';
  return cli.display.ip == "Ошибка сети" ? 1 : 0;
}

korvi::cli::Registrar reg_login("login",
                                "войти в аккаунт: login ЛОГИН (пароль с терминала без эха или со stdin)",
                                cmd_login);
korvi::cli::Registrar reg_logout("logout", "выйти из аккаунта", cmd_logout);
korvi::cli::Registrar reg_status("status", "строка статуса аккаунта и поля аккаунта (JSON)", cmd_status);
korvi::cli::Registrar reg_update("update-check", "проверить обновления", cmd_update_check);
korvi::cli::Registrar reg_myip("myip", "публичный IP и страна", cmd_myip);

}  // namespace
