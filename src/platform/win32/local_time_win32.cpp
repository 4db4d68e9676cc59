/*
 * Converts with localtime_s, which fills the local struct, not a shared one.
 */
#include "platform/local_time.h"

namespace korvi::platform {

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace korvi::platform
