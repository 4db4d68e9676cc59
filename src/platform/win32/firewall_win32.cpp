#include "platform/firewall.h"

namespace korvi::platform {

// The filter-platform design is in docs/killswitch-windows.md; until it is built, Windows keeps
// the proxy re-apply alone.
Firewall& default_firewall() {
  return unavailable_firewall();
}

}  // namespace korvi::platform
