#include "cli/cli.h"

#include <iostream>
#include <iterator>
#include <sstream>

#include "app/log.h"
#include "cli/control_strip.h"
#include "cli/node_output.h"

namespace korvi::cli {

using app::LogBatch, app::flush_log, app::json;

std::map<std::string, Command>& registry() {
  static std::map<std::string, Command> commands;
  return commands;
}

bool Context::has_flag(const std::string& flag) const {
  for (const auto& a : args) {
    if (a == flag) return true;
  }
  return false;
}

std::vector<std::string> Context::positional() const {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a.rfind("--", 0) != 0) out.push_back(a);
  }
  return out;
}

std::string dump_line(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_pretty(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

int run_batch_streaming(Context& ctx, const StreamingBatch& fn) {
  // Streams not synced with stdio read and write in blocks instead of a character or a line at a
  // time; answers still go out whenever the input waiting is used up, so a caller that writes one
  // line and waits for its answer gets it.
  unsync_console();
  if (ctx.has_flag("--jsonl")) {
    // Log lines go out in blocks too, always before the answers that follow them.
    LogBatch log_batch;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      try {
        fn(line, std::cout, false);
      } catch (const std::exception& e) {
        std::cout << dump_line(json{{"error", e.what()}});
      }
      std::cout << '\n';
      if (std::cin.rdbuf()->in_avail() <= 0) {
        flush_log();
        std::cout.flush();
      }
    }
    flush_log();
    std::cout.flush();
    return 0;
  }
  auto pos = ctx.positional();
  if (pos.size() != 1) {
    std::cerr << "korvi-cli " << ctx.command << ": ожидается один аргумент или '-'\n";
    return 2;
  }
  std::string input = pos[0];
  if (input == "-") {
    // From a file the whole size is known up front, which spares the copies of a growing text.
    const std::streamsize known = std::cin.rdbuf()->in_avail();
    std::string().swap(input);
    if (known > 0) input.reserve(static_cast<std::size_t>(known) + 1);
    char block[1 << 16];
    while (true) {
      const std::streamsize n = std::cin.rdbuf()->sgetn(block, sizeof block);
      if (n <= 0) break;
      input.append(block, static_cast<std::size_t>(n));
    }
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  }
  try {
    fn(input, std::cout, true);
    std::cout << '\n' << std::flush;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  return 0;
}

int run_batch(Context& ctx, const std::function<json(const std::string&)>& fn) {
  return run_batch_streaming(ctx, [&fn](std::string& input, std::ostream& out, bool pretty) {
    const json value = fn(input);
    if (!pretty && value.is_string()) {
      out << text_line(value.get_ref<const std::string&>());  // a link or a label, written directly
    } else {
      out << (pretty ? dump_pretty(value) : dump_line(value));
    }
  });
}

}  // namespace korvi::cli
