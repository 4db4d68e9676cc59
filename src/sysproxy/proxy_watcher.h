#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/detached_process.h"
#include "sysproxy/proxy_settings.h"

namespace korvi::sysproxy {

// The crash watcher: a separate process that puts the user's proxy back when the program dies
// while its own values are switched on. The program starts it right after a successful enable
// and stops it after its own restore; a pipe that closes without "done" means the program died.
class ProxyWatcher {
 public:
  // failure_log begins the log line of a watcher that could not start.
  explicit ProxyWatcher(platform::DetachedLauncher& launcher,
                        std::string failure_log = "Не удалось запустить сторож системного прокси: ");
  // Closes the pipe without "done": the watcher then checks the values and restores if needed.
  ~ProxyWatcher();
  ProxyWatcher(const ProxyWatcher&) = delete;
  ProxyWatcher& operator=(const ProxyWatcher&) = delete;

  // Spawns "cli_path --data-dir data_dir [--proxy-store store_kind] sysproxy watch". store_kind is
  // the kind of the store the program uses ("gnome", "kde" and "file" are passed on). A watcher of an
  // earlier session still running is released first. The failure text (also logged) on error.
  // command replaces "sysproxy watch" for a watcher of another kind.
  std::optional<std::string> start(const std::filesystem::path& cli_path,
                                   const std::filesystem::path& data_dir, const std::string& store_kind,
                                   const std::vector<std::string>& command = {"sysproxy", "watch"});
  // Writes "done" and closes the pipe; call after the session's restore. Harmless when not running.
  void stop();
  bool running() const;
  int pid() const;

 private:
  platform::DetachedLauncher& launcher_;
  std::string failure_log_;
  mutable std::mutex mutex_;
  std::unique_ptr<platform::DetachedChild> child_;
};

struct WatchOptions {
  // True while one of the program's local ports still accepts connections.
  std::function<bool()> ports_open;
  std::chrono::milliseconds port_wait{2000};
  std::chrono::milliseconds poll{100};
};

// The watcher's own loop ("sysproxy watch"): reads lines from input until it ends. A "done" line
// ends the watch at once (returns false). Input ending without it: wait up to port_wait for the
// local ports to close, then, if the values are still the program's own, restore() (returns true).
bool run_proxy_watch(std::istream& input, const ProxySettings& proxy, const WatchOptions& options);

}  // namespace korvi::sysproxy
