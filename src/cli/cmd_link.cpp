#include "cli/cli.h"
#include "cli/node_input.h"
#include "nodes/link_writer.h"

namespace {
korvi::cli::Registrar reg("link", "узел (JSON) -> ссылка; --jsonl: по узлу в строке",
                          [](korvi::cli::Context& ctx) {
                            return korvi::cli::run_batch(
                                ctx, [](const std::string& input) -> korvi::app::json {
                                  return korvi::nodes::build_vless_uri(korvi::cli::read_node_argument(input));
                                });
                          });
}  // namespace
