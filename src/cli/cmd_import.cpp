#include <iostream>
#include <iterator>
#include <stdexcept>

#include "app/app_state.h"
#include "app/json_read.h"
#include "cli/cli.h"
#include "nodes/bulk_import.h"
#include "nodes/node_store.h"
#include "platform/data_protection.h"

namespace {

korvi::json import_json(const std::string& text) {
  korvi::ImportResult r = korvi::_collect_import(text);
  // The members are placed before the node list is filled: growing the object afterwards would
  // copy the whole list.
  korvi::json out = korvi::json::object();
  out["nodes"] = korvi::json::array();
  out["broken"] = r.broken;
  out["skipped"] = std::move(r.skipped);
  auto& nodes = out["nodes"].get_ref<korvi::json::array_t&>();
  nodes.reserve(r.nodes.size());
  for (auto& node : r.nodes) nodes.push_back(std::move(node));
  return out;
}

// import --add TEXT|-: the import button on the stored list; the counts as one JSON line.
int add_to_store(korvi::cli::Context& ctx) {
  auto pos = ctx.positional();
  if (pos.size() != 1 || ctx.has_flag("--jsonl")) {
    std::cerr << "korvi-cli import --add: ожидается один аргумент или '-'\n";
    return 2;
  }
  std::string text = pos[0];
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  korvi::AppState state;
  auto protection = korvi::platform::make_default_data_protection();
  korvi::NodeStore store(state, *protection);
  store.load_servers();
  const korvi::ImportOutcome r = store.import_nodes(korvi::_collect_import(text));
  korvi::json out = korvi::json::object();
  out["found"] = r.found;
  out["added"] = r.added;
  out["duplicates"] = r.duplicates;
  out["broken"] = r.broken;
  out["skipped"] = r.skipped;
  out["skipped_kinds"] = r.skipped_kinds;
  std::cout << korvi::cli::dump_line(out) << '\n';
  if (!r.save_error.empty()) {
    std::cerr << "Не удалось сохранить servers.json: " << r.save_error << '\n';
    return 1;
  }
  return 0;
}

// With --jsonl every line is the whole text of the import box as one JSON string, so that line
// breaks inside it survive; a single argument is the text itself.
korvi::cli::Registrar reg(
    "import",
    "текст поля импорта -> {nodes, broken, skipped}; --jsonl: по JSON-строке в строке; --add ТЕКСТ|-: "
    "добавить новые узлы в servers.json и вывести счётчики",
    [](korvi::cli::Context& ctx) {
      if (ctx.has_flag("--add")) return add_to_store(ctx);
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
