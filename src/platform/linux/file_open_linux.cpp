/*
 * Opens through fopen; failure gives null with errno set.
 */
#include "platform/file_open.h"

namespace korvi::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace korvi::platform
