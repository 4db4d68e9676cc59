#pragma once
#include <string>

namespace korvi::platform {

// The session bus address GLib would use, without its fallback of launching a bus of its own;
// empty when this session has none.
std::string session_bus_address();

// Sends a signal whose one argument is an empty string on the session bus, waiting at most a
// moment for the bus. False when there is no session bus or it did not answer in time.
bool emit_session_signal(const char* path, const char* interface, const char* member);

}  // namespace korvi::platform
