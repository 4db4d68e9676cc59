#pragma once
#include <filesystem>
#include <memory>

#include "platform/autostart.h"

namespace korvi::sysproxy {

// The program's own autostart entry on this system.
std::unique_ptr<platform::Autostart> make_program_autostart();

// Makes the autostart entry follow the always-on setting: written with the quoted executable
// path when on, removed when off. A failure is logged and otherwise ignored; false then.
bool _update_startup_registry(platform::Autostart& autostart, bool always_on_mode,
                              const std::filesystem::path& executable);

}  // namespace korvi::sysproxy
