#pragma once
// Starting the helper program and waiting on what it does, for the Windows backend tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace korvi::test {

inline std::filesystem::path helper_exe() {
  return platform::executable_dir() / "korvi_win_helper.exe";
}

inline std::shared_ptr<platform::ChildProcess> start_helper(
    const std::vector<std::string>& args, std::shared_ptr<platform::OutputFile> output = nullptr,
    const std::filesystem::path& working_dir = {}) {
  platform::SpawnRequest req;
  req.executable = helper_exe();
  req.args = args;
  req.working_dir = working_dir;
  req.output = std::move(output);
  return platform::default_process_spawner().spawn(req).process;
}

// The helper's exit code, or -1 when it did not end within the time allowed.
inline int run_helper(const std::vector<std::string>& args) {
  auto child = start_helper(args);
  if (!child || !child->wait_for(30)) {
    if (child) child->kill();
    return -1;
  }
  return child->exit_code().value_or(-1);
}

// Polls until the condition holds or the time is up; the condition's last answer.
inline bool eventually(const std::function<bool()>& condition, double seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace korvi::test
