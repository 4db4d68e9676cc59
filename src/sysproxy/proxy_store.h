#pragma once
#include <memory>
#include <string>

#include "platform/internet_settings.h"

namespace korvi::sysproxy {

// Where the proxy values live when the desktop keeps none, in the data directory.
inline constexpr const char* SYSTEM_PROXY_FILE = "system_proxy.json";

// Opens the system proxy store of this run: choice "" (the desktop's when there is one, else the
// file in the data directory), "gnome", "kde" or "file". Logs, once per process, that the desktop's proxy
// settings were not found. Absent with the Russian failure text in error.
std::unique_ptr<platform::InternetSettings> open_proxy_store(const std::string& choice, std::string* error);

}  // namespace korvi::sysproxy
