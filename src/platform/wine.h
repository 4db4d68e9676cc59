#pragma once

namespace korvi::platform {

// True when the Windows build runs under Wine, whose emulation differs from Windows in a few
// observable ways (tests tolerate those there and only there).
bool running_under_wine();

}  // namespace korvi::platform
