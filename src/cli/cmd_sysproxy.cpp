#include <iostream>

#include "app/constants.h"
#include "app/log.h"
#include "cli/cli.h"
#include "platform/tcp_listeners.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy/proxy_watcher.h"

namespace {

using korvi::cli::Context;

int show(const korvi::sysproxy::ProxySettings& proxy) {
  korvi::sysproxy::ProxyValues values = proxy.read();
  korvi::app::json out = proxy.to_json(values);
  out["enabled"] = proxy.is_enabled(values);
  out["ours"] = proxy.is_ours(values);
  std::cout << korvi::cli::dump_pretty(out) << '\n';
  return 0;
}

int restore(const korvi::sysproxy::ProxySettings& proxy) {
  korvi::sysproxy::RestoreResult r = proxy.restore();
  if (r.error) {
    std::cerr << "Не удалось восстановить настройки прокси: " << *r.error << '\n';
    return 1;
  }
  if (r.from_backup) {
    std::cout << "Настройки прокси восстановлены из резервной копии.\n";
  } else {
    std::cout << "Резервной копии нет: прокси этой программы выключен, чужие настройки не тронуты.\n";
  }
  return 0;
}

int heal(const korvi::sysproxy::ProxySettings& proxy) {
  korvi::sysproxy::HealResult r = proxy.heal_on_startup();
  if (r.error) {
    korvi::app::log_line("Сбой самовосстановления прокси: " + *r.error);
    std::cerr << "Сбой самовосстановления прокси: " << *r.error << '\n';
    return 1;
  }
  if (r.healed) {
    korvi::app::log_line("Настройки прокси восстановлены при запуске.");
    std::cout << "Настройки прокси восстановлены при запуске.\n";
  } else {
    std::cout << "Зависшего системного прокси нет.\n";
  }
  return 0;
}

int watch(const korvi::sysproxy::ProxySettings& proxy) {
  korvi::sysproxy::WatchOptions options;
  options.ports_open = [] {
    return !korvi::platform::default_tcp_listener_table()
                .listeners_on({korvi::app::PROXY_PORT_SOCKS, korvi::app::PROXY_PORT_HTTP})
                .empty();
  };
  korvi::sysproxy::run_proxy_watch(std::cin, proxy, options);
  return 0;
}

korvi::cli::Registrar reg(
    "sysproxy",
    "системный прокси: без аргументов — текущие значения; restore — вернуть настройки пользователя; "
    "heal — починить прокси, оставленный сбоем; watch — сторож на случай аварийного завершения "
    "(глобальный --proxy-store gnome|kde|file выбирает хранилище)",
    [](Context& ctx) {
      std::string choice;
      if (auto it = ctx.globals.find("--proxy-store"); it != ctx.globals.end()) choice = it->second;
      std::string error;
      auto store = korvi::sysproxy::open_proxy_store(choice, &error);
      if (!store) {
        // The watcher runs with no terminal; its failure would otherwise go unseen.
        if (ctx.has_flag("watch")) korvi::app::log_line("Сторож системного прокси не запущен: " + error);
        std::cerr << "korvi-cli: " << error << '\n';
        return 2;
      }
      korvi::sysproxy::ProxySettings proxy(*store);
      auto args = ctx.positional();
      if (args.size() > 1) {
        std::cerr << "korvi-cli: у sysproxy не больше одного аргумента\n";
        return 2;
      }
      const std::string action = args.empty() ? "" : args[0];
      if (action.empty()) return show(proxy);
      if (action == "restore") return restore(proxy);
      if (action == "heal") return heal(proxy);
      if (action == "watch") return watch(proxy);
      std::cerr << "korvi-cli: неизвестное действие sysproxy «" << action << "» (restore, heal, watch)\n";
      return 2;
    });

}  // namespace
