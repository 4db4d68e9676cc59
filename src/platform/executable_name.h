#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::platform {

// The file name of an executable on this system: "xray" here, "xray.exe" on Windows.
std::string executable_name(std::string_view base);

// Where the system's own programs are looked for after the program's resource folder: the PATH
// folders on Linux, where the cores come from the distribution; none on Windows, where the cores
// ship beside the program.
std::vector<std::filesystem::path> program_search_dirs();

}  // namespace korvi::platform
