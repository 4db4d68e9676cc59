/*
 * Lists, looks up and kills processes through /proc. A listing walks the numeric entries there and
 * reads each process from its stat, comm and exe entries; a lookup by pid uses the same reader. A
 * process may end between these reads, so one whose name can no longer be read, or that is a
 * zombie, is reported as absent rather than as an error.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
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

// An exited child waiting for its parent (a zombie) holds nothing and can no longer be killed.
bool exited(const std::string& base) {
  auto text = read_proc_file((base + "/stat").c_str());
  if (!text || text->empty()) return false;
  const std::string line = text->substr(0, text->find('\n'));
  // The name in parentheses may itself hold spaces and brackets, so the last ')' is the one to go
  // by: in "12 (a) b) Z 1" the state stands two characters after it.
  auto close = line.rfind(')');
  if (close == std::string::npos || line.size() < close + 3) return false;
  return line[close + 2] == 'Z' || line[close + 2] == 'X';
}

std::optional<ProcessInfo> read_process(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  if (exited(base)) return std::nullopt;
  auto comm = read_proc_file((base + "/comm").c_str());
  if (!comm) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  // comm holds at most 15 characters of a program's name, so longer ones arrive shortened.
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
