#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

// A started child. All members are safe to call from any thread.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // False once the child has exited (it is reaped on the first look after that).
  virtual bool is_running() = 0;
  // Asks the child to end now; a child that ignores it is killed by kill().
  virtual void terminate() = 0;
  // True when the child has exited within the timeout.
  virtual bool wait_for(double timeout_s) = 0;
  virtual void kill() = 0;
  // Exit status once the child has exited: the exit code, or 128 + signal number.
  virtual std::optional<int> exit_code() = 0;
};

// A file the child's standard output and error go to. The program may keep its own copy open
// (the sing-box log) or drop it once the child has started (the Xray log).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual const std::filesystem::path& path() const = 0;
};

// Opens path for appending (after emptying it when truncate is set); absent with the failure
// text in error when it cannot be opened.
std::shared_ptr<OutputFile> open_output_file(const std::filesystem::path& path, bool truncate,
                                             std::string* error = nullptr);

struct SpawnRequest {
  std::filesystem::path executable;
  std::vector<std::string> args;  // after the program name
  std::filesystem::path working_dir;
  // Standard output and error; absent sends them to the null device. Standard input is always
  // the null device and no other handle is inherited.
  std::shared_ptr<OutputFile> output;
  // The child gets the right to manage network interfaces when the program holds it (Linux: as
  // an ambient CAP_NET_ADMIN); only the TUN core asks for it.
  bool hand_on_net_admin = false;
};

struct SpawnResult {
  std::shared_ptr<ChildProcess> process;  // absent on failure
  std::string error;                      // the system's description of the failure
};

// Starts children that never outlive the program and show no window.
class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  virtual SpawnResult spawn(const SpawnRequest& request) = 0;
};

// The real spawner of this platform (one for the whole program).
ProcessSpawner& default_process_spawner();

}  // namespace korvi::platform
