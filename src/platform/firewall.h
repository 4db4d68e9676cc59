#pragma once
#include <string>
#include <vector>

namespace korvi::platform {

// The kill switch's firewall: one table of the program's own that lets only the tunnel out.
// Host names are resolved by the backend; only the numeric addresses it formats itself ever
// reach the rules.

struct FirewallTarget {
  std::string host;  // a node's address as the user gave it: a name or a numeric address
  int port = 0;
};

struct FirewallPlan {
  std::vector<FirewallTarget> nodes;  // what the core may reach
  bool lan = false;                   // local networks stay reachable
};

enum class FirewallFailure {
  none,
  unavailable,   // no firewall backend on this system
  denied,        // the process may not change the firewall
  missing_tool,  // the firewall program is not installed
  bad_target,    // a node's address did not resolve or is no address
  other,
};

struct FirewallOutcome {
  FirewallFailure failure = FirewallFailure::none;
  std::string detail;  // the tool's or resolver's own words
  bool ok() const { return failure == FirewallFailure::none; }
};

struct FirewallStatus {
  bool present = false;            // the program's table exists
  std::vector<std::string> rules;  // its rules, one per line
  FirewallOutcome error;           // the table could not be read
};

class Firewall {
 public:
  virtual ~Firewall() = default;
  // Replaces the program's table with one made for plan, in one step.
  virtual FirewallOutcome apply(const FirewallPlan& plan) = 0;
  // Removes the program's table; no table is no failure.
  virtual FirewallOutcome remove() = 0;
  virtual FirewallStatus status() = 0;
};

// Linux: nftables through the nft program. Windows: unavailable for now.
Firewall& default_firewall();
// A backend that changes nothing and reports itself unavailable.
Firewall& unavailable_firewall();

}  // namespace korvi::platform
