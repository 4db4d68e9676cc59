#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace korvi::engine {

// The versions the cores report, each asked once per executable and kept for the run.
class CoreVersions {
 public:
  explicit CoreVersions(platform::ProcessSpawner& spawner) : spawner_(spawner) {}
  ~CoreVersions();
  CoreVersions(const CoreVersions&) = delete;
  CoreVersions& operator=(const CoreVersions&) = delete;

  // Runs the version command the first time (a few seconds at most): for worker threads only.
  // Empty when the core did not tell.
  std::string get(const std::filesystem::path& exe, const std::vector<std::string>& args);
  // What is known now, never waiting: the first look starts the command on a worker of its own.
  std::optional<std::string> peek(const std::filesystem::path& exe, const std::vector<std::string>& args);

 private:
  std::string ask(const std::filesystem::path& exe, const std::vector<std::string>& args);

  platform::ProcessSpawner& spawner_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::string> known_;
  std::set<std::filesystem::path> asking_;
  std::vector<std::thread> workers_;
  unsigned next_file_ = 0;
};

}  // namespace korvi::engine
