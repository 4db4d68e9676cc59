#pragma once
#include <chrono>
#include <optional>

#include "cli/cli.h"

namespace korvi::cli {

// How a command treats the data file and the proxy store that the program keeps.
enum class DataUse {
  none,   // neither, or only reads them (links, configurations, ping, the proxy watcher)
  loads,  // loads them as the start does, which writes only what a first start must write
  saves,  // changes them: sign-in and sign-out, status, nodes, import --add, subscriptions,
          // proxy restore and heal
};

DataUse data_use(const Context& ctx);

// Takes what the command needs before it runs: every command that may write waits for the other
// commands that may write (so two of them never lose each other's save), and one that changes
// the data also takes the instance guard and is refused while the window or the headless client
// runs. The exit code of a refusal, or nothing to go on.
std::optional<int> take_data_guard(const Context& ctx,
                                   std::chrono::milliseconds wait = std::chrono::seconds(60));

}  // namespace korvi::cli
