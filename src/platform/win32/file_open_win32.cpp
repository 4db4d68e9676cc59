/*
 * Opens files through the wide-character runtime call, so non-ASCII paths need no conversion.
 */
#include <stdio.h>

#include "platform/file_open.h"
#include "platform/win32/win_text.h"

namespace korvi::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), win::to_wide(mode).c_str());
}

}  // namespace korvi::platform
