#include "cli/cli.h"
#include "cli/config_answer.h"
#include "cli/node_input.h"
#include "cores/xray_config.h"

namespace {

korvi::cli::Registrar reg(
    "xray-config", "конфигурация Xray для узла (--no-dns-leak, --no-kill-switch, --no-turbo)",
    [](korvi::cli::Context& ctx) {
      const bool dns_leak = !ctx.has_flag("--no-dns-leak");
      const bool kill_switch = !ctx.has_flag("--no-kill-switch");
      const bool turbo = !ctx.has_flag("--no-turbo");
      std::string text;
      return korvi::cli::run_batch_streaming(ctx, [&](std::string& input, std::ostream& out, bool pretty) {
        korvi::cli::write_config_answer(text, out, pretty, [&](std::string& to) {
          return korvi::cli::with_node_fields(input, [&](const korvi::cores::NodeFields& node) {
            return korvi::cores::append_xray_config(to, node, dns_leak, kill_switch, turbo,
                                                    korvi::cli::config_layout(pretty));
          });
        });
      });
    });

}  // namespace
