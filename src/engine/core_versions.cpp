#include "engine/core_versions.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/environment.h"
#include "cores/core_support.h"

namespace korvi::engine {

using app::data_file;
using cores::parse_core_version;

namespace {
constexpr double kVersionWait = 4.0;

// Only a file that can run is asked: an empty or unrunnable one has nothing to tell.
bool can_run(const std::filesystem::path& exe) {
  std::error_code ec;
  const auto st = std::filesystem::status(exe, ec);
  if (ec || !std::filesystem::is_regular_file(st) || std::filesystem::file_size(exe, ec) == 0 || ec)
    return false;
  using std::filesystem::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none ||
         exe.extension() == ".exe";
}
}  // namespace

CoreVersions::~CoreVersions() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
}

std::string CoreVersions::get(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = known_.find(exe); it != known_.end()) return it->second;
  }
  std::string version = can_run(exe) ? ask(exe, args) : std::string();
  std::lock_guard lock(mutex_);
  return known_.emplace(exe, version).first->second;
}

std::optional<std::string> CoreVersions::peek(const std::filesystem::path& exe,
                                              const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (auto it = known_.find(exe); it != known_.end()) return it->second;
  if (!can_run(exe)) return known_.emplace(exe, std::string()).first->second;
  if (asking_.insert(exe).second) {
    workers_.emplace_back([this, exe, args] {
      get(exe, args);
      std::lock_guard done(mutex_);
      asking_.erase(exe);
    });
  }
  return std::nullopt;
}

std::string CoreVersions::ask(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  std::filesystem::path out_path;
  {
    std::lock_guard lock(mutex_);
    out_path = data_file(".core-version-" + std::to_string(next_file_++) + ".txt");
  }
  std::string text;
  try {
    auto out = platform::open_output_file(out_path, true);
    if (!out) return {};
    platform::SpawnRequest req;
    req.executable = exe;
    req.args = args;
    req.working_dir = exe.parent_path();
    req.output = out;
    platform::SpawnResult started = spawner_.spawn(req);
    out.reset();
    if (started.process) {
      if (!started.process->wait_for(kVersionWait)) {
        started.process->kill();
        started.process->wait_for(1.0);
      }
      std::ifstream in(out_path, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } catch (...) {
  }
  std::error_code ec;
  std::filesystem::remove(out_path, ec);
  return parse_core_version(text.substr(0, 4096));
}

}  // namespace korvi::engine
