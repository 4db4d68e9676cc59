#pragma once
#include <cstdio>
#include <filesystem>

namespace korvi::platform {

// std::fopen for a path of any characters (on Windows the narrow fopen takes the ANSI code page).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace korvi::platform
