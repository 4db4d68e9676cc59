#include "cli/saving_guard.h"

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/constants.h"
#include "app/entry.h"
#include "app/environment.h"
#include "app/stale_temporaries.h"
#include "app/system.h"

namespace korvi::cli {

using app::MUTEX_NAME, app::SECOND_INSTANCE_TEXT, app::data_dir, app::remove_stale_temporaries,
    app::single_instance_guard;

DataUse data_use(const Context& ctx) {
  const std::string& c = ctx.command;
  // connect takes the instance guard in run_main.
  if (c == "login" || c == "logout" || c == "status" || c == "nodes") return DataUse::saves;
  if (c == "import" && ctx.has_flag("--add")) return DataUse::saves;
  if (c == "subscribe") return DataUse::saves;
  if (c == "subscriptions") return ctx.positional().empty() ? DataUse::loads : DataUse::saves;
  if (c == "update-check" || c == "myip") return DataUse::loads;
  if (c == "sysproxy") {
    auto args = ctx.positional();
    if (args.empty()) return DataUse::none;
    // The crash watcher runs beside the program that started it and restores only after it died.
    if (args[0] == "watch") return DataUse::none;
    return DataUse::saves;  // restore, heal (and anything unknown, refused later anyway)
  }
  return DataUse::none;
}

std::optional<int> take_data_guard(const Context& ctx, std::chrono::milliseconds wait) {
  const DataUse use = data_use(ctx);
  if (use == DataUse::none) return std::nullopt;

  // Commands queue behind one another; the lock lives until the process ends.
  static auto* queue = platform::make_default_single_instance(std::string(MUTEX_NAME) + "_cli").release();
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!queue->single_instance_guard()) {
    if (std::chrono::steady_clock::now() >= until) {
      std::cerr << "korvi-cli: другая команда korvi-cli всё ещё работает с данными программы\n";
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (use == DataUse::loads) return std::nullopt;

  // A running program keeps its own state in memory and writes it back: a change made beside it
  // would be lost or would undo its own.
  if (!single_instance_guard()) {
    std::cerr << SECOND_INSTANCE_TEXT << '\n';
    return 1;
  }
  remove_stale_temporaries(data_dir());
  return std::nullopt;
}

}  // namespace korvi::cli
