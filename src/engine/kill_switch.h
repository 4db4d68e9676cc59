#pragma once
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "engine/connect_ports.h"
#include "platform/detached_process.h"
#include "platform/firewall.h"
#include "sysproxy/proxy_watcher.h"

namespace korvi::engine {

// What the diagnostics say about the firewall.
enum class FirewallState { inactive, active, failed };

// The firewall half of the kill switch. While armed, a watcher process ("killswitch watch")
// removes the table should the program die without releasing it.
class KillSwitchFirewall final : public FirewallGuard {
 public:
  struct WatcherLaunch {
    std::filesystem::path cli_path;  // empty: no watcher
    std::filesystem::path data_dir;
  };
  KillSwitchFirewall(platform::Firewall& firewall, platform::DetachedLauncher& launcher,
                     WatcherLaunch launch);
  ~KillSwitchFirewall() override;

  std::optional<std::string> arm(const nodes::ServerNode& node, bool lan) override;
  void release() override;
  bool armed() override { return armed_.load(); }

  // At start: a table an earlier run left behind is removed (and logged). True when one was.
  bool heal_on_startup();
  FirewallState state() const;
  std::string problem() const;  // the last arm's failure for the user, empty when none

 private:
  platform::Firewall& firewall_;
  sysproxy::ProxyWatcher watcher_;
  WatcherLaunch launch_;
  std::mutex mutex_;  // one firewall change at a time
  std::atomic<bool> armed_{false};
  mutable std::mutex problem_mutex_;
  std::string problem_;
};

// The user's words for a firewall that could not be set; empty when nothing is to be said (no
// firewall on this system).
std::string firewall_problem_text(const platform::FirewallOutcome& outcome);

}  // namespace korvi::engine
