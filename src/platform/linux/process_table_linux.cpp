#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/linux/proc_file.h"
#include "platform/process_table.h"

namespace korvi::platform {

namespace {

std::string read_link(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The value of one "Key:\t..." line of /proc/<pid>/status.
std::string status_field(const std::string& status, const std::string& key) {
  const std::string head = key + ":";
  for (std::size_t at = 0; at < status.size();) {
    std::size_t end = status.find('\n', at);
    if (end == std::string::npos) end = status.size();
    if (status.compare(at, head.size(), head) == 0) {
      std::size_t from = status.find_first_not_of(" \t", at + head.size());
      return from < end ? status.substr(from, end - from) : std::string();
    }
    at = end + 1;
  }
  return {};
}

// The real user id, not the owner of /proc/<pid>: a core started with file capabilities is not
// dumpable, and its /proc entries then belong to root whoever started it.
ProcessOwner owner_of(const std::string& status) {
  const std::string uids = status_field(status, "Uid");
  if (uids.empty() || !std::isdigit(static_cast<unsigned char>(uids[0]))) return ProcessOwner::unknown;
  return std::strtoul(uids.c_str(), nullptr, 10) == ::getuid() ? ProcessOwner::same_user
                                                               : ProcessOwner::other_user;
}

std::optional<ProcessInfo> read_process(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  auto status = read_proc_file((base + "/status").c_str());
  if (!status) return std::nullopt;
  // An exited child waiting for its parent (a zombie) holds nothing and can no longer be killed.
  const std::string state = status_field(*status, "State");
  if (!state.empty() && (state[0] == 'Z' || state[0] == 'X')) return std::nullopt;
  auto comm = read_proc_file((base + "/comm").c_str());
  if (!comm) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.owner = owner_of(*status);
  info.image_name = comm->substr(0, comm->find('\n'));
  if (comm->empty()) return std::nullopt;
  info.exe_path = read_link(base + "/exe");
  // A binary replaced on disk since the start still is the same program.
  const std::string deleted = " (deleted)";
  if (info.exe_path.size() > deleted.size() &&
      info.exe_path.compare(info.exe_path.size() - deleted.size(), deleted.size(), deleted) == 0)
    info.exe_path.resize(info.exe_path.size() - deleted.size());
  return info;
}

class ProcfsProcessTable : public ProcessTable {
 public:
  std::optional<std::vector<ProcessInfo>> list() override {
    DIR* dir = ::opendir("/proc");
    if (!dir) return std::nullopt;
    std::vector<ProcessInfo> out;
    while (dirent* e = ::readdir(dir)) {
      const char* name = e->d_name;
      if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      int pid = std::atoi(name);
      if (pid <= 0) continue;
      if (auto info = read_process(pid)) out.push_back(std::move(*info));
    }
    ::closedir(dir);
    return out;
  }

  std::optional<ProcessInfo> find(int pid) override {
    if (pid <= 0) return std::nullopt;
    return read_process(pid);
  }

  // To the system call, 0 or a negative pid means a group of processes, hence the test.
  bool kill(int pid) override { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

  std::string normalise_path(const std::string& path) override {
    if (path.empty()) return {};
    std::error_code ec;
    // Links are resolved for the part of the path that exists; the rest is only tidied.
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return std::filesystem::path(path).lexically_normal().string();
    return p.string();
  }
};

}  // namespace

ProcessTable& default_process_table() {
  static ProcfsProcessTable table;
  return table;
}

}  // namespace korvi::platform
