#include "cli/cli.h"
#include "cli/config_answer.h"
#include "cli/node_input.h"
#include "cores/singbox_config.h"

namespace {

korvi::cli::Registrar reg("singbox-config", "конфигурация sing-box для узла", [](korvi::cli::Context& ctx) {
  std::string text;
  return korvi::cli::run_batch_streaming(ctx, [&](std::string& input, std::ostream& out, bool pretty) {
    korvi::cli::write_config_answer(text, out, pretty, [&](std::string& to) {
      return korvi::cli::with_node_fields(input, [&](const korvi::cores::NodeFields& node) {
        return korvi::cores::append_singbox_config(to, node, korvi::cli::config_layout(pretty));
      });
    });
  });
});

}  // namespace
