#pragma once
#include <string>

namespace korvi::platform {

// Texts that name what the user of this system does or sees.
// The always-on switch's description: what starts the program.
std::string autostart_description();
// The TUN switch's description: which right TUN mode needs here.
std::string tun_switch_description();

}  // namespace korvi::platform
