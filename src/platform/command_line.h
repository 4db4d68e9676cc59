#pragma once
#include <string>
#include <vector>

namespace korvi::platform {

// The program's arguments as UTF-8 (Windows hands main() the ANSI code page, which cannot hold
// Cyrillic text; its UTF-16 command line is read instead).
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace korvi::platform
