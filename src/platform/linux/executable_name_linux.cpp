/*
 * Returns the base name unchanged, as Linux executables need no suffix.
 */
#include "platform/executable_name.h"

namespace korvi::platform {

std::string executable_name(std::string_view base) {
  return std::string(base);
}

}  // namespace korvi::platform
