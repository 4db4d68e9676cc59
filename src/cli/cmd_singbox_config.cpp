#include "cli/cli.h"
#include "cli/config_answer.h"
#include "cli/node_input.h"
#include "cores/singbox_config.h"

namespace {

korvi::cli::Registrar reg("singbox-config", "конфигурация sing-box для узла", [](korvi::cli::Context& ctx) {
  return korvi::cli::run_batch_streaming(ctx, [](std::string& input, std::ostream& out, bool pretty) {
    korvi::cli::write_config_answer(korvi::cores::build_singbox_config(korvi::cli::read_node_argument(input),
                                                                       korvi::cli::config_layout(pretty)),
                                    out, pretty);
  });
});

}  // namespace
