#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/json_read.h"
#include "app/text.h"
#include "cli/cli.h"
#include "cli/node_output.h"
#include "cores/json_text.h"
#include "nodes/app_state.h"
#include "nodes/bulk_import.h"
#include "nodes/fast_json.h"
#include "nodes/flat_json.h"
#include "nodes/node_store.h"
#include "platform/data_protection.h"

namespace {

// The text of a JSON string literal that uses no \u escape and holds valid UTF-8 (what a script
// usually writes), decoded straight into its own buffer; nothing for anything else, which the full
// reader then takes with its own errors. A 10 MB paste then is not copied three times.
std::optional<std::string> plain_json_string(std::string_view line) {
  auto text = korvi::nodes::read_plain_string(line);
  if (!text || !korvi::nodes::fast_utf8_valid(*text)) return std::nullopt;
  return text;
}

// A large line is not needed once its text is decoded, and its room is given back; a short one
// keeps it for the next line to be read into.
void release_large(std::string& line) {
  constexpr std::size_t kKeptLineMost = 64 * 1024;
  if (line.capacity() > kKeptLineMost) std::string().swap(line);
}

// Every line of text after the first, indented by pad.
std::string indent_rest(const std::string& text, std::string_view pad) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(pad);
  }
  return out;
}

// {"nodes", "broken", "skipped"} written as dump_line or dump_pretty write it, one node at a time:
// a large import then holds neither all of its nodes nor the whole answer text at once. A JSON
// text never holds a raw line break, so indenting after each one nests a pretty-printed node.
void write_import_pretty(std::string_view text, std::ostream& out) {
  bool first = true;
  out << "{\n  \"nodes\": [";
  korvi::nodes::ImportResult r = korvi::nodes::_collect_import(text, [&](korvi::nodes::ServerNode&& node) {
    out << (first ? "\n    " : ",\n    ") << indent_rest(korvi::cli::dump_pretty(node), "    ");
    first = false;
  });
  const korvi::app::json skipped = r.skipped;
  out << (first ? "]" : "\n  ]") << ",\n  \"broken\": " << r.broken
      << ",\n  \"skipped\": " << indent_rest(korvi::cli::dump_pretty(skipped), "  ") << "\n}";
}

// The one-line answer gathers in pieces of up to kPieceMost bytes, each handed to the stream at
// once: a line of a few nodes is one write.
void write_import_line(std::string_view text, std::ostream& out) {
  constexpr std::size_t kPieceMost = 64 * 1024;
  std::string piece = "{\"nodes\":[";
  bool first = true;
  korvi::nodes::ImportResult r;
  try {
    r = korvi::nodes::_collect_import(text, [&](korvi::nodes::ServerNode&& node) {
      if (!first) piece += ',';
      korvi::cli::append_node_line(piece, node);
      first = false;
      if (piece.size() >= kPieceMost) {
        out << piece;
        piece.clear();
      }
    });
  } catch (...) {
    out << piece;  // the nodes read before the failure stand in the answer, as they came
    throw;
  }
  piece += "],\"broken\":";
  piece += std::to_string(r.broken);
  piece += ",\"skipped\":";
  {
    korvi::cores::JsonText writer(piece, korvi::cores::JsonLayout::compact);
    writer.begin_array();
    for (const std::string& kind : r.skipped) writer.value(kind);
    writer.end_array();
  }
  piece += '}';
  out << piece;
}

void write_import(std::string_view text, std::ostream& out, bool pretty) {
  if (pretty) return write_import_pretty(text, out);
  write_import_line(text, out);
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
  korvi::nodes::AppState state;
  auto protection = korvi::platform::make_default_data_protection();
  korvi::nodes::NodeStore store(state, *protection);
  store.load_servers();
  korvi::nodes::ImportResult read = korvi::nodes::_collect_import(text);
  std::string().swap(text);  // the nodes hold all of it now
  const korvi::nodes::ImportOutcome r = store.import_nodes(std::move(read));
  korvi::app::json out = korvi::app::json::object();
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
      return korvi::cli::run_batch_streaming(
          ctx, [jsonl](std::string& input, std::ostream& out, bool pretty) {
            if (!jsonl) return write_import(input, out, pretty);
            if (auto plain = plain_json_string(input)) {
              release_large(input);
              return write_import(*plain, out, pretty);
            }
            korvi::app::json value;
            try {
              value = korvi::app::parse_json(input);
            } catch (const std::exception& e) {
              throw std::runtime_error(std::string("ожидается JSON-строка: ") + e.what());
            }
            if (!value.is_string()) throw std::runtime_error("ожидается JSON-строка");
            std::string text = std::move(value.get_ref<std::string&>());
            release_large(input);
            write_import(text, out, pretty);
          });
    });

}  // namespace
