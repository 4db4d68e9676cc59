/*
 * Raises and lowers a firewall table around a session and keeps a separate watcher process beside
 * it. arm() builds a plan from the node, applies it and stores the failure text, which state() and
 * problem() read later; release() undoes the table and the watcher. One mutex serialises arm,
 * release and the startup heal, while the atomic flag and a separate lock for the text let the
 * readers answer without waiting for a firewall call in progress.
 */
#include "engine/kill_switch.h"

#include "app/log.h"
#include "cores/node_fields.h"

namespace korvi::engine {

using app::log_line;
using nodes::ServerNode;

// An empty text makes arm() report no problem, so a system without a firewall does not count as a
// failed one.
std::string firewall_problem_text(const platform::FirewallOutcome& outcome) {
  using platform::FirewallFailure;
  switch (outcome.failure) {
    case FirewallFailure::none:
    case FirewallFailure::unavailable:
      return {};
    case FirewallFailure::denied:
      return "Kill Switch: нет прав на брандмауэр — выдайте CAP_NET_ADMIN";
    case FirewallFailure::missing_tool:
      return "Kill Switch: не найден nft — установите пакет nftables";
    case FirewallFailure::bad_target:
      return "Kill Switch: адрес узла не определён — " + outcome.detail;
    case FirewallFailure::other:
      break;
  }
  return "Kill Switch: брандмауэр не включён — " + outcome.detail;
}

KillSwitchFirewall::KillSwitchFirewall(platform::Firewall& firewall, platform::DetachedLauncher& launcher,
                                       WatcherLaunch launch)
    : firewall_(firewall),
      watcher_(launcher, "Не удалось запустить сторож брандмауэра Kill Switch: "),
      launch_(std::move(launch)) {}

// The watcher sees its pipe close without "done" and removes the table: an object destroyed while
// armed is a program that is going away.
KillSwitchFirewall::~KillSwitchFirewall() = default;

std::optional<std::string> KillSwitchFirewall::arm(const ServerNode& node, bool lan) {
  std::lock_guard lock(mutex_);
  platform::FirewallPlan plan;
  {
    cores::NodeFields fields(node);
    plan.nodes.push_back({std::string(fields.address), fields.port.value_or(0)});
  }
  plan.lan = lan;
  const platform::FirewallOutcome outcome = firewall_.apply(plan);
  const std::string text = firewall_problem_text(outcome);
  {
    // Stored before the outcome is examined, so a successful arm also clears the text of an
    // earlier failure.
    std::lock_guard p(problem_mutex_);
    problem_ = text;
  }
  if (!outcome.ok()) {
    // A table of an earlier node must not stay: it would block the session that is starting.
    if (armed_.exchange(false)) {
      firewall_.remove();
      watcher_.stop();
    }
    if (text.empty()) return std::nullopt;
    log_line(outcome.detail.empty() ? text : text + " (" + outcome.detail + ")");
    return text;
  }
  // exchange() returns the previous value: arming again for another node applies the new plan but
  // leaves the watcher that is already running.
  if (!armed_.exchange(true) && !launch_.cli_path.empty()) {
    watcher_.start(launch_.cli_path, launch_.data_dir, "", {"killswitch", "watch"});
  }
  return std::nullopt;
}

void KillSwitchFirewall::release() {
  std::lock_guard lock(mutex_);
  {
    // Cleared before the armed check, so a release after a failed arm brings state() back from
    // failed to inactive.
    std::lock_guard p(problem_mutex_);
    problem_.clear();
  }
  if (!armed_.exchange(false)) return;
  const platform::FirewallOutcome outcome = firewall_.remove();
  if (!outcome.ok()) log_line("Сбой снятия брандмауэра Kill Switch: " + outcome.detail);
  // Stopped after the removal, so the watcher still stands by while the table is being taken down.
  watcher_.stop();
}

bool KillSwitchFirewall::heal_on_startup() {
  std::lock_guard lock(mutex_);
  // This asks the firewall itself and not armed_, so it belongs before the first arm(); later it
  // would take down the live table.
  if (!firewall_.status().present) return false;
  const platform::FirewallOutcome outcome = firewall_.remove();
  if (!outcome.ok()) {
    log_line("Сбой снятия брандмауэра, оставленного сбоем: " + outcome.detail);
    return false;
  }
  log_line("Снят брандмауэр Kill Switch, оставленный аварийным завершением.");
  return true;
}

FirewallState KillSwitchFirewall::state() const {
  if (armed_.load()) return FirewallState::active;
  std::lock_guard p(problem_mutex_);
  return problem_.empty() ? FirewallState::inactive : FirewallState::failed;
}

std::string KillSwitchFirewall::problem() const {
  std::lock_guard p(problem_mutex_);
  return problem_;
}

}  // namespace korvi::engine
