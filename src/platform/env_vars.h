#pragma once
#include <optional>
#include <string>

namespace korvi::platform {

// Process environment in UTF-8 on every system (Windows keeps it as UTF-16).
std::optional<std::string> get_env_var(const std::string& name);
void set_env_var(const std::string& name, const std::string& value);
void unset_env_var(const std::string& name);

}  // namespace korvi::platform
