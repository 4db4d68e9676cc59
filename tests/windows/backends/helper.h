#pragma once
// Starting the helper program and waiting on what it does, for the Windows backend tests.
#include <gtest/gtest.h>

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

// The helper's exit code; a failure of the test when it does not start or end in time.
inline int run_helper(const std::vector<std::string>& args) {
  platform::SpawnRequest req;
  req.executable = helper_exe();
  req.args = args;
  auto started = platform::default_process_spawner().spawn(req);
  if (!started.process) {
    ADD_FAILURE() << "the helper did not start: " << started.error;
    return -1;
  }
  if (!started.process->wait_for(30)) {
    started.process->kill();
    ADD_FAILURE() << "the helper did not end";
    return -1;
  }
  const auto code = started.process->exit_code();
  if (!code) ADD_FAILURE() << "the helper's exit code cannot be read";
  return code.value_or(-1);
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
