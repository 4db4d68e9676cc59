/*
 * Appends .exe to the base name, so "tool" becomes "tool.exe".
 */
#include "platform/executable_name.h"

namespace korvi::platform {

std::string executable_name(std::string_view base) {
  std::string name(base);
  name += ".exe";
  return name;
}

}  // namespace korvi::platform
