#pragma once
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/json.h"

namespace korvi::cli {

struct Context {
  std::string command;
  std::vector<std::string> args;               // after the command name
  std::map<std::string, std::string> globals;  // "--key value" pairs before the command
  bool has_flag(const std::string& flag) const;
  // The positional arguments (those not starting with "--").
  std::vector<std::string> positional() const;
};

using Handler = std::function<int(Context&)>;

struct Command {
  std::string name;
  std::string help;
  Handler run;
};

std::map<std::string, Command>& registry();

struct Registrar {
  Registrar(const std::string& name, const std::string& help, Handler run) {
    registry()[name] = Command{name, help, std::move(run)};
  }
};

// Compact JSON, UTF-8 as is, member order kept.
std::string dump_line(const app::json& value);
std::string dump_pretty(const app::json& value, int indent = 2);

// The batch contract: with --jsonl one result line per input line; otherwise one argument
// (or "-" for standard input) and a pretty-printed result. fn gets the raw input text.
// fn returns the output value; a thrown std::exception becomes exit code 2 with its text on
// stderr in single mode (in --jsonl mode fn decides how errors are shown).
int run_batch(Context& ctx, const std::function<app::json(const std::string& input)>& fn);

// The same contract with the answer written by fn itself, for answers too large to hold twice:
// fn gets the input (it may take it over) and writes one compact JSON text (pretty false, no line
// end) or the pretty-printed one. What it throws before writing is shown as run_batch shows it.
using StreamingBatch = std::function<void(std::string& input, std::ostream& out, bool pretty)>;
int run_batch_streaming(Context& ctx, const StreamingBatch& fn);

}  // namespace korvi::cli
