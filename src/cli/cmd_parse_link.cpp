/*
 * Registers the parse-link command, which turns each input link into a node as JSON. A link that
 * parse_vless_uri gives no node for answers null, not an error.
 */
#include "cli/cli.h"
#include "nodes/link_parser.h"

namespace {
korvi::cli::Registrar reg("parse-link", "ссылка -> узел (JSON) или null; --jsonl: по ссылке в строке",
                          [](korvi::cli::Context& ctx) {
                            return korvi::cli::run_batch(ctx, [](const std::string& input) -> korvi::json {
                              auto node = korvi::parse_vless_uri(input);
                              return node ? korvi::json(*node) : korvi::json(nullptr);
                            });
                          });
}  // namespace
