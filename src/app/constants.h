#pragma once
#include <string>

namespace korvi::app {

inline constexpr const char* APP_TITLE = "VPN KORVI | Vaduzoz Ovazire";
inline constexpr const char* APP_VERSION = "1.6";
inline constexpr const char* MUTEX_NAME = "VPN_KORVI_SingleInstance_Mutex_v2";
inline constexpr const char* PROXY_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* RUN_VALUE_NAME = "VPN_KORVI";

inline constexpr int PROXY_PORT_HTTP = 41089;
inline constexpr int PROXY_PORT_SOCKS = 41088;
// Repeats the number in PROXY_PORT_HTTP as text, so the two must change together.
inline constexpr const char* HTTP_PROXY_URL = "http://127.0.0.1:41089";

// The Windows headers define macros with these names, so this header has to come before them in a
// source that needs both.
inline constexpr int INTERNET_OPTION_SETTINGS_CHANGED = 39;
inline constexpr int INTERNET_OPTION_REFRESH = 37;
inline constexpr unsigned long CREATE_NO_WINDOW = 0x08000000;

// Files in the data directory.
inline constexpr const char* SERVERS_FILE = "servers.json";
inline constexpr const char* CONFIG_FILE = "xray_config.json";
inline constexpr const char* XRAY_LOG_FILE = "xray.log";
inline constexpr const char* SINGBOX_CONFIG_FILE = "singbox_config.json";
inline constexpr const char* SINGBOX_LOG_FILE = "singbox.log";
inline constexpr const char* PROXY_BACKUP_FILE = "proxy_backup.json";
// Log rotation adds ".1" to this name for the older file.
inline constexpr const char* APP_LOG_FILE = "app.log";

// Resources beside the executable.
inline constexpr const char* DEFAULT_SERVERS_RESOURCE = "default_servers.json";
inline constexpr const char* MAIN_LOGO_RESOURCE = "logo.ico";
inline constexpr const char* LOGO_PNG_RESOURCE = "logo.png";
inline constexpr const char* LOGO_SVG_RESOURCE = "logo.svg";

}  // namespace korvi::app
