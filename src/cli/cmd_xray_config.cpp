#include <stdexcept>

#include "cli/cli.h"
#include "cli/node_input.h"
#include "cores/xray_config.h"

namespace {

korvi::cli::Registrar reg("xray-config",
                          "конфигурация Xray для узла (--no-dns-leak, --no-kill-switch, --no-turbo)",
                          [](korvi::cli::Context& ctx) {
                            const bool dns_leak = !ctx.has_flag("--no-dns-leak");
                            const bool kill_switch = !ctx.has_flag("--no-kill-switch");
                            const bool turbo = !ctx.has_flag("--no-turbo");
                            const bool jsonl = ctx.has_flag("--jsonl");
                            return korvi::cli::run_batch(ctx, [&](const std::string& input) {
                              auto built = korvi::build_xray_config(korvi::cli::read_node_argument(input),
                                                                    dns_leak, kill_switch, turbo);
                              if (!built) throw std::runtime_error(built.error());
                              // One line per node carries the tree under "config"; a single node prints the
                              // tree itself.
                              if (!jsonl) return std::move(built).value();
                              return korvi::json{{"config", std::move(built).value()}};
                            });
                          });

}  // namespace
