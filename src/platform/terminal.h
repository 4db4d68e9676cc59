#pragma once
#include <optional>
#include <string>

namespace korvi::platform {

bool stdin_is_terminal();
// Reads one line from the terminal with echo off (the prompt goes to stderr), or one line from
// standard input when it is not a terminal. Absent at end of input.
std::optional<std::string> read_secret_line(const std::string& prompt);

}  // namespace korvi::platform
