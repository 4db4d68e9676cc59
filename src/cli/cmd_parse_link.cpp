#include "cli/cli.h"
#include "cli/node_output.h"
#include "nodes/link_parser.h"

namespace {
korvi::cli::Registrar reg("parse-link", "ссылка -> узел (JSON) или null; --jsonl: по ссылке в строке",
                          [](korvi::cli::Context& ctx) {
                            return korvi::cli::run_batch_streaming(
                                ctx, [](std::string& input, std::ostream& out, bool pretty) {
                                  auto node = korvi::nodes::parse_vless_uri(input);
                                  if (!node) {
                                    out << "null";
                                  } else if (pretty) {
                                    out << korvi::cli::dump_pretty(korvi::app::json(*node));
                                  } else {
                                    out << korvi::cli::node_line(*node);
                                  }
                                });
                          });
}  // namespace
