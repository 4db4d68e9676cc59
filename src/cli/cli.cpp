#include "cli/cli.h"

#include <iostream>
#include <iterator>
#include <sstream>

namespace korvi::cli {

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

int run_batch(Context& ctx, const std::function<json(const std::string&)>& fn) {
  // Streams not synced with stdio read and write in blocks instead of a character or a line at a
  // time; answers still go out whenever the input waiting is used up, so a caller that writes one
  // line and waits for its answer gets it.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  if (ctx.has_flag("--jsonl")) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      json out;
      try {
        out = fn(line);
      } catch (const std::exception& e) {
        out = json{{"error", e.what()}};
      }
      std::cout << dump_line(out) << '\n';
      if (std::cin.rdbuf()->in_avail() <= 0) std::cout.flush();
    }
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
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  }
  try {
    std::cout << dump_pretty(fn(input)) << '\n' << std::flush;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  return 0;
}

}  // namespace korvi::cli
