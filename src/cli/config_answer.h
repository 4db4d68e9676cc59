#pragma once
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "cores/config_error.h"
#include "cores/json_text.h"

namespace korvi::cli {

inline cores::JsonLayout config_layout(bool pretty) {
  return pretty ? cores::JsonLayout::pretty : cores::JsonLayout::compact;
}

// A single node prints the configuration itself; one line per node carries it under "config".
// build(text) appends the configuration to text or gives the error, which is thrown for the
// batch to show. The answer is written in one piece from text, which keeps its room between
// lines.
template <class Build>
void write_config_answer(std::string& text, std::ostream& out, bool pretty, Build&& build) {
  text.assign(pretty ? "" : "{\"config\":");
  if (std::optional<cores::ConfigError> error = build(text)) throw std::runtime_error(error->message);
  if (!pretty) text += '}';
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace korvi::cli
