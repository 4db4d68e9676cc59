#pragma once
#include <string>

// What "sing-box check" refuses in a configuration: members a core of this kind does not know
// (it decodes strictly), values of the wrong type and values outside the lists it accepts.
// Empty when the configuration passes.
std::string schema_problem(const std::string& config_text);
