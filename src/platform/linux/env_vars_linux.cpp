/*
 * Reads, sets and removes variables of this process's environment; a variable set to an empty
 * string is returned as such, and only an unset one gives nullopt.
 */
#include <cstdlib>

#include "platform/env_vars.h"

namespace korvi::platform {

std::optional<std::string> get_env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env_var(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env_var(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace korvi::platform
