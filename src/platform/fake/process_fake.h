/*
 * Stands in for process spawning and the process table without touching real processes.
 * FakeSpawner logs each request and hands out a FakeChild that it also keeps, so a test can end
 * the child or read its counters while the calling code holds it. FakeProcessTable is independent:
 * the test fills in its rows, and a spawned FakeChild does not appear there. Both classes lock a
 * public mutex, which a test must also take when it uses their fields alongside other threads.
 */
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/process_table.h"

namespace korvi::platform::fake {

// A child that runs until the test ends it or it is terminated/killed.
class FakeChild : public ChildProcess {
 public:
  explicit FakeChild(int pid, bool ignores_terminate = false)
      : pid_(pid), ignores_terminate_(ignores_terminate) {}
  int pid() const override { return pid_; }
  bool is_running() override { return running_; }
  void terminate() override {
    ++terminates;
    // A child that ignores this keeps running until kill() or exit_now(), though the request is
    // still counted.
    if (!ignores_terminate_) exit_now(143);
  }
  // Answers at once whatever the time given; false means the child is still running.
  bool wait_for(double) override { return !running_; }
  void kill() override {
    ++kills;
    exit_now(137);
  }
  std::optional<int> exit_code() override {
    if (running_) return std::nullopt;
    return code_.load();
  }
  void exit_now(int code) {
    // The code is stored before the flag is cleared, so a thread that sees the child stopped reads
    // its real code and not the initial 0.
    code_ = code;
    running_ = false;
  }
  std::atomic<int> terminates{0};
  std::atomic<int> kills{0};

 private:
  int pid_;
  bool ignores_terminate_;
  std::atomic<bool> running_{true};
  std::atomic<int> code_{0};
};

class FakeOutputFile : public OutputFile {
 public:
  explicit FakeOutputFile(std::filesystem::path p) : path_(std::move(p)) {}
  const std::filesystem::path& path() const override { return path_; }

 private:
  std::filesystem::path path_;
};

// Records every request; fails with fail_with when it is set.
class FakeSpawner : public ProcessSpawner {
 public:
  SpawnResult spawn(const SpawnRequest& request) override {
    std::lock_guard lock(mutex);
    // Logged ahead of the failure check, so refused spawns are recorded too; they use up no pid.
    requests.push_back(request);
    if (!fail_with.empty()) return {nullptr, fail_with};
    auto child = std::make_shared<FakeChild>(next_pid++);
    children.push_back(child);
    return {child, ""};
  }
  std::mutex mutex;
  std::vector<SpawnRequest> requests;
  std::vector<std::shared_ptr<FakeChild>> children;
  std::string fail_with;
  int next_pid = 5000;
};

class FakeProcessTable : public ProcessTable {
 public:
  std::optional<std::vector<ProcessInfo>> list() override {
    std::lock_guard lock(mutex);
    // Affects list() alone; find() and kill() go on working from the rows.
    if (enumeration_fails) return std::nullopt;
    return processes;
  }
  std::optional<ProcessInfo> find(int pid) override {
    std::lock_guard lock(mutex);
    for (const auto& p : processes)
      if (p.pid == pid) return p;
    return std::nullopt;
  }
  bool kill(int pid) override {
    std::lock_guard lock(mutex);
    for (auto it = processes.begin(); it != processes.end(); ++it) {
      if (it->pid == pid) {
        killed.push_back(pid);
        // The erase invalidates the iterator, so the loop must be left right after it.
        processes.erase(it);
        return true;
      }
    }
    return false;
  }
  std::string normalise_path(const std::string& path) override {
    // Works on the text alone: "a/./b/../c" becomes "a/c", and the path need not exist.
    return path_text(text_path(path).lexically_normal());
  }
  std::mutex mutex;
  std::vector<ProcessInfo> processes;
  std::vector<int> killed;
  bool enumeration_fails = false;
};

}  // namespace korvi::platform::fake
