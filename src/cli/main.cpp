#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "app/environment.h"
#include "cli/cli.h"
#include "cli/control_strip.h"
#include "cli/saving_guard.h"
#include "platform/admin.h"
#include "platform/command_line.h"
#include "platform/path_text.h"

namespace {

// The values --proxy-store accepts, as the usage line shows them.
constexpr const char* kProxyStores = "gnome|kde|file";

void usage(std::ostream& out = std::cerr) {
  out << "Использование: korvi-cli [--data-dir DIR] [--resource-dir DIR] [--proxy-store " << kProxyStores
      << "] КОМАНДА [АРГУМЕНТЫ]\n"
         "Команды:\n";
  for (const auto& [name, cmd] : korvi::cli::registry()) {
    out << "  " << name << "  " << cmd.help << '\n';
  }
}

}  // namespace

int main(int argc, char** raw_argv) {
  korvi::platform::settle_invoking_user();  // under sudo: the user's own data, with TUN's right
  korvi::cli::strip_controls_from_console();
  const std::vector<std::string> argv = korvi::platform::utf8_arguments(argc, raw_argv);
  argc = static_cast<int>(argv.size());
  korvi::cli::Context ctx;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) break;
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "korvi-cli: у параметра " << a << " нет значения\n";
      return 2;
    }
    ctx.globals[a] = argv[++i];
  }
  if (i >= argc) {
    usage();
    return 2;
  }
  ctx.command = argv[i++];
  for (; i < argc; ++i) ctx.args.emplace_back(argv[i]);

  if (auto it = ctx.globals.find("--data-dir"); it != ctx.globals.end())
    korvi::app::set_data_dir(korvi::text_path(it->second));
  if (auto it = ctx.globals.find("--resource-dir"); it != ctx.globals.end()) {
    korvi::app::set_resource_base(korvi::text_path(it->second));
  }

  auto& reg = korvi::cli::registry();
  auto cmd = reg.find(ctx.command);
  if (cmd == reg.end()) {
    std::cerr << "korvi-cli: неизвестная команда " << ctx.command << '\n';
    usage();
    return 2;
  }
  try {
    if (auto refused = korvi::cli::take_data_guard(ctx)) return *refused;
    return cmd->second.run(ctx);
  } catch (const std::exception& e) {
    std::cerr << "korvi-cli: " << e.what() << '\n';
    return 1;
  }
}
