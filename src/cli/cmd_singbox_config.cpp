#include <stdexcept>

#include "cli/cli.h"
#include "cores/singbox_config.h"

namespace {

// One node object from the input text; anything else is refused with a clear message.
korvi::json read_node(const std::string& input) {
  korvi::json node = korvi::json::parse(input, nullptr, false);
  if (node.is_discarded()) throw std::runtime_error("Некорректный JSON: ожидается объект узла");
  if (!node.is_object()) throw std::runtime_error("Ожидается объект узла JSON");
  return node;
}

korvi::cli::Registrar reg("singbox-config", "конфигурация sing-box для узла", [](korvi::cli::Context& ctx) {
  const bool jsonl = ctx.has_flag("--jsonl");
  return korvi::cli::run_batch(ctx, [&](const std::string& input) {
    auto built = korvi::build_singbox_config(read_node(input));
    if (!built) throw std::runtime_error(built.error());
    // One line per node carries the tree under "config"; a single node prints the tree itself.
    if (!jsonl) return std::move(built).value();
    return korvi::json{{"config", std::move(built).value()}};
  });
});

}  // namespace
