#pragma once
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
// A refused node throws its error text for the batch to show.
inline void write_config_answer(const cores::ConfigResult<std::string>& built, std::ostream& out,
                                bool pretty) {
  if (!built) throw std::runtime_error(built.error());
  if (pretty) {
    out << *built;
  } else {
    out << "{\"config\":" << *built << '}';
  }
}

}  // namespace korvi::cli
