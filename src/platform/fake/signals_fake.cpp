/*
 * The first non-zero request wins; later ones leave which_ unchanged.
 */
#include "platform/fake/signals_fake.h"

namespace korvi::platform {

void ManualTerminationSignals::request(int which) {
  int expected = 0;
  which_.compare_exchange_strong(expected, which);
}

}  // namespace korvi::platform
