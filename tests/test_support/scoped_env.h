#pragma once
#include <optional>
#include <string>
#include <utility>

#include "platform/env_vars.h"

namespace korvi::test {

// Sets (or, with no value, removes) an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    old_ = platform::get_env_var(name_);
    if (value) {
      platform::set_env_var(name_, *value);
    } else {
      platform::unset_env_var(name_);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      platform::set_env_var(name_, *old_);
    } else {
      platform::unset_env_var(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace korvi::test
