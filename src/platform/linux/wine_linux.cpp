/*
 * The Linux build always answers that Wine is not in use.
 */
#include "platform/wine.h"

namespace korvi::platform {

bool running_under_wine() {
  return false;
}

}  // namespace korvi::platform
