#pragma once
// The environment a test gives a child it starts: the test's own (which carries its private
// runtime folder, so the child's instance lock stays inside the test), with some variables
// replaced or removed. Building one from scratch would drop that folder and send the child to
// the user's shared lock.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace korvi::test {

class ChildEnv {
 public:
  // name -> value; no value removes the variable.
  explicit ChildEnv(const std::map<std::string, std::optional<std::string>>& changes = {}) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      if (!changes.count(entry.substr(0, entry.find('=')))) entries_.push_back(std::move(entry));
    }
    for (const auto& [name, value] : changes)
      if (value) entries_.push_back(name + "=" + *value);
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  ChildEnv(const ChildEnv&) = delete;
  ChildEnv& operator=(const ChildEnv&) = delete;

  // For execve and posix_spawn; valid while this object lives.
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace korvi::test
