#include <iostream>

#include "app/line_reader.h"
#include "app/log.h"
#include "cli/cli.h"
#include "engine/kill_switch.h"
#include "platform/firewall.h"

namespace {

using korvi::cli::Context;

int status(korvi::platform::Firewall& firewall) {
  korvi::platform::FirewallStatus s = firewall.status();
  if (!s.error.ok()) {
    std::string text = korvi::engine::firewall_problem_text(s.error);
    if (text.empty()) text = "брандмауэр не прочитан";
    std::cerr << text << (s.error.detail.empty() ? "" : " (" + s.error.detail + ")") << '\n';
    return 1;
  }
  if (!s.present) {
    std::cout << "Брандмауэр Kill Switch не установлен.\n";
    return 0;
  }
  std::cout << "Брандмауэр Kill Switch установлен, правил: " << s.rules.size() << '\n';
  for (const auto& rule : s.rules) std::cout << "  " << rule << '\n';
  return 0;
}

int off(korvi::platform::Firewall& firewall) {
  const bool present = firewall.status().present;
  korvi::platform::FirewallOutcome r = firewall.remove();
  if (!r.ok()) {
    std::string text = korvi::engine::firewall_problem_text(r);
    std::cerr << (text.empty() ? "брандмауэр не изменён" : text) << " (" << r.detail << ")\n";
    return 1;
  }
  if (present) korvi::app::log_line("Брандмауэр Kill Switch снят вручную.");
  std::cout << (present ? "Брандмауэр Kill Switch снят.\n" : "Брандмауэр Kill Switch не установлен.\n");
  return 0;
}

// The crash watcher of the firewall: the program writes "done" when it removed the table itself;
// input that ends without it means the program died, and the table goes.
int watch(korvi::platform::Firewall& firewall) {
  constexpr std::size_t kLineCap = 64;
  std::string line;
  bool too_long = false;
  while (korvi::app::read_capped_line(std::cin, line, kLineCap, &too_long)) {
    if (!too_long && line == "done") return 0;
  }
  if (!firewall.status().present) return 0;
  korvi::platform::FirewallOutcome r = firewall.remove();
  if (r.ok()) {
    korvi::app::log_line("Программа завершилась, не сняв брандмауэр Kill Switch, — он снят.");
  } else {
    korvi::app::log_line("Сбой снятия брандмауэра Kill Switch: " + r.detail);
  }
  return r.ok() ? 0 : 1;
}

korvi::cli::Registrar reg(
    "killswitch", "брандмауэр Kill Switch: status — установлен ли и его правила; off — снять его вручную",
    [](Context& ctx) {
      auto args = ctx.positional();
      if (args.size() != 1) {
        std::cerr << "korvi-cli: killswitch ждёт одно действие: status или off\n";
        return 2;
      }
      auto& firewall = korvi::platform::default_firewall();
      if (args[0] == "status") return status(firewall);
      if (args[0] == "off") return off(firewall);
      if (args[0] == "watch") return watch(firewall);
      std::cerr << "korvi-cli: неизвестное действие killswitch «" << args[0] << "» (status, off)\n";
      return 2;
    });

}  // namespace
