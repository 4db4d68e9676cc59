#include <stdexcept>

#include "app/json_read.h"
#include "cli/cli.h"
#include "nodes/bulk_import.h"

namespace {

korvi::json import_json(const std::string& text) {
  korvi::ImportResult r = korvi::_collect_import(text);
  korvi::json out = korvi::json::object();
  out["nodes"] = korvi::json::array();
  for (auto& node : r.nodes) out["nodes"].push_back(std::move(node));
  out["broken"] = r.broken;
  out["skipped"] = r.skipped;
  return out;
}

// With --jsonl every line is the whole text of the import box as one JSON string, so that line
// breaks inside it survive; a single argument is the text itself.
korvi::cli::Registrar reg(
    "import", "текст поля импорта -> {nodes, broken, skipped}; --jsonl: по JSON-строке в строке",
    [](korvi::cli::Context& ctx) {
      bool jsonl = ctx.has_flag("--jsonl");
      return korvi::cli::run_batch(ctx, [jsonl](const std::string& input) -> korvi::json {
        if (!jsonl) return import_json(input);
        korvi::json value;
        try {
          value = korvi::parse_json(input);
        } catch (const std::exception& e) {
          throw std::runtime_error(std::string("ожидается JSON-строка: ") + e.what());
        }
        if (!value.is_string()) throw std::runtime_error("ожидается JSON-строка");
        return import_json(value.get<std::string>());
      });
    });

}  // namespace
