#include <stdexcept>

#include "cli/cli.h"
#include "cli/node_input.h"
#include "cores/singbox_config.h"

namespace {

korvi::cli::Registrar reg("singbox-config", "конфигурация sing-box для узла", [](korvi::cli::Context& ctx) {
  const bool jsonl = ctx.has_flag("--jsonl");
  return korvi::cli::run_batch(ctx, [&](const std::string& input) {
    auto built = korvi::build_singbox_config(korvi::cli::read_node_argument(input));
    if (!built) throw std::runtime_error(built.error());
    // One line per node carries the tree under "config"; a single node prints the tree itself.
    if (!jsonl) return std::move(built).value();
    return korvi::json{{"config", std::move(built).value()}};
  });
});

}  // namespace
