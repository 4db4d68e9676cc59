/*
 * Copies the arguments byte for byte, without checking that they are UTF-8.
 */
#include "platform/command_line.h"

namespace korvi::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace korvi::platform
