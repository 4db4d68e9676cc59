#include "platform/firewall.h"

namespace korvi::platform {

namespace {
class UnavailableFirewall final : public Firewall {
 public:
  FirewallOutcome apply(const FirewallPlan&) override { return {FirewallFailure::unavailable, {}}; }
  FirewallOutcome remove() override { return {}; }
  FirewallStatus status() override { return {}; }
};
}  // namespace

Firewall& unavailable_firewall() {
  static UnavailableFirewall firewall;
  return firewall;
}

}  // namespace korvi::platform
