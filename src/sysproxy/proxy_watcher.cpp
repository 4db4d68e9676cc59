#include "sysproxy/proxy_watcher.h"

#include <thread>

#include "app/line_reader.h"
#include "app/log.h"
#include "platform/path_text.h"

namespace korvi::sysproxy {

using app::log_line, app::read_capped_line;

ProxyWatcher::ProxyWatcher(platform::DetachedLauncher& launcher, std::string failure_log)
    : launcher_(launcher), failure_log_(std::move(failure_log)) {}

ProxyWatcher::~ProxyWatcher() = default;

std::optional<std::string> ProxyWatcher::start(const std::filesystem::path& cli_path,
                                               const std::filesystem::path& data_dir,
                                               const std::string& store_kind,
                                               const std::vector<std::string>& command) {
  std::lock_guard lock(mutex_);
  if (child_) {
    // The earlier session's values are gone or ours again; its watcher has nothing left to do.
    child_->send_and_close("done\n");
    child_.reset();
  }
  // The watcher runs from the root directory, so that it keeps no mount of the program's busy.
  auto absolute = [](const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    return ec ? p : abs;
  };
  const std::filesystem::path dir = absolute(data_dir);
  const std::filesystem::path cli = absolute(cli_path);
  std::vector<std::string> args = {"--data-dir", path_text(dir)};
  if (store_kind == "gnome" || store_kind == "kde" || store_kind == "file") {
    args.push_back("--proxy-store");
    args.push_back(store_kind);
  }
  args.insert(args.end(), command.begin(), command.end());
  auto spawned = launcher_.spawn(cli, args);
  if (!spawned.child) {
    log_line(failure_log_ + spawned.error);
    return spawned.error;
  }
  child_ = std::move(spawned.child);
  return std::nullopt;
}

void ProxyWatcher::stop() {
  std::lock_guard lock(mutex_);
  if (!child_) return;
  child_->send_and_close("done\n");
  child_.reset();
}

bool ProxyWatcher::running() const {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

int ProxyWatcher::pid() const {
  std::lock_guard lock(mutex_);
  return child_ ? child_->pid() : 0;
}

bool run_proxy_watch(std::istream& input, const ProxySettings& proxy, const WatchOptions& options) {
  // The program only ever says "done"; a line of any other length is noise and is not kept.
  constexpr std::size_t kLineCap = 64;
  std::string line;
  bool too_long = false;
  while (read_capped_line(input, line, kLineCap, &too_long)) {
    if (!too_long && line == "done") return false;
  }
  // The program is gone without ending its session. Its core dies with it; give the ports a moment
  // so the check below does not race a core that is still shutting down.
  const auto deadline = std::chrono::steady_clock::now() + options.port_wait;
  while (options.ports_open && options.ports_open() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(options.poll);
  }
  if (!proxy.is_ours()) return false;
  log_line("Программа завершилась, не вернув настройки прокси, — восстанавливаем их.");
  RestoreResult r = proxy.restore();
  if (r.error) {
    log_line("Сбой восстановления прокси: " + *r.error);
  } else {
    log_line("Настройки прокси восстановлены после аварийного завершения программы.");
  }
  return true;
}

}  // namespace korvi::sysproxy
