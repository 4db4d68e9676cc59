#include "cli/cli.h"
#include "cli/node_input.h"
#include "nodes/protocol_label.h"

namespace {
korvi::cli::Registrar reg("label", "узел (JSON) -> подпись протокола; --jsonl: по узлу в строке",
                          [](korvi::cli::Context& ctx) {
                            return korvi::cli::run_batch(
                                ctx, [](const std::string& input) -> korvi::app::json {
                                  return korvi::nodes::protocol_label(korvi::cli::read_node_argument(input));
                                });
                          });
}  // namespace
