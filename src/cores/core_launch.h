#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korvi::cores {

// What the program relies on from each core; the process supervision uses these values.
inline constexpr const char* XRAY_BASE_NAME = "xray";
inline constexpr const char* SINGBOX_BASE_NAME = "sing-box";
// Debian's core, run in Xray's place when no Xray is found.
inline constexpr const char* V2RAY_BASE_NAME = "v2ray";
// Cores left over from an earlier run are found by these image-name prefixes (any case).
inline constexpr const char* XRAY_IMAGE_PREFIX = "xray";
inline constexpr const char* V2RAY_IMAGE_PREFIX = "v2ray";
inline constexpr const char* SINGBOX_IMAGE_PREFIX = "sing-box";

inline constexpr const char* ERR_XRAY_MISSING = "Модуль xray.exe не найден";
inline constexpr const char* ERR_SINGBOX_MISSING = "Ядро sing-box не найдено в сборке";
// Followed by the system's description of the failure.
inline constexpr const char* ERR_XRAY_START_PREFIX = "Не удалось запустить ядро: ";
inline constexpr const char* ERR_SINGBOX_START_PREFIX = "Не удалось запустить sing-box: ";

// Xray must accept TCP on both local ports within this time.
inline constexpr int XRAY_PORTS_TIMEOUT_MS = 8000;
// sing-box must bring up an address starting with TUN_ADDRESS_PREFIX within this time.
inline constexpr int SINGBOX_TUN_TIMEOUT_MS = 25000;
inline constexpr const char* TUN_ADDRESS_PREFIX = "172.19.0.";
// How much of the last core log line a failure message shows.
inline constexpr std::size_t XRAY_LOG_TAIL_CHARS = 64;
inline constexpr std::size_t SINGBOX_LOG_TAIL_CHARS = 70;

enum class CoreKind { xray, singbox };

// Which program plays the proxy-mode core.
enum class ProxyCoreKind { xray, v2ray };

// Everything a core is started with. Both run hidden (no window), stdin from the null device,
// stdout and stderr together into log_file (the null device when it cannot be opened).
struct CoreLaunch {
  CoreKind kind = CoreKind::xray;
  std::filesystem::path executable;  // full path; may not exist
  std::vector<std::string> argv;     // argv[0] is the executable's path
  std::filesystem::path working_dir;
  std::filesystem::path config_file;
  std::filesystem::path log_file;
  // The log is emptied before each start.
  bool truncate_log = true;
  // Xray gets the log opened for appending and unbuffered; sing-box's log is opened by the
  // program as UTF-8 text and kept open until the core is stopped.
  bool log_append = true;
  bool log_held_by_program = false;
};

// Where a core was found, or everywhere it was looked for.
struct CoreLookup {
  std::filesystem::path executable;           // empty when none was found
  ProxyCoreKind proxy = ProxyCoreKind::xray;  // the proxy core: Xray, or v2ray in its place
  std::vector<std::filesystem::path> resource_dirs;
  bool searched_path = false;  // the system's program folders (PATH) were searched too
  bool found() const { return !executable.empty(); }
};

// "xray" or "xray.exe", "sing-box" or "sing-box.exe".
std::string xray_executable_name();
std::string singbox_executable_name();

// The resource folders first, then the system's program folders: xray, and only when no Xray is
// anywhere, v2ray.
CoreLookup find_proxy_core();
// sing-box, in the same places.
CoreLookup find_tun_core();
// What a failed lookup tells the user: which core, and where it was looked for.
std::string proxy_core_missing_text(const CoreLookup& lookup);
std::string tun_core_missing_text(const CoreLookup& lookup);

// The found executable, or the resource lookup's path (which may not exist) when none is found.
// Xray's at each start, sing-box's once at load.
std::filesystem::path find_xray_executable();
std::filesystem::path find_singbox_executable();

// xray run -c <data dir>/xray_config.json, working directory beside the executable, log
// <data dir>/xray.log.
CoreLaunch xray_launch(const std::filesystem::path& executable);
inline CoreLaunch xray_launch() {
  return xray_launch(find_xray_executable());
}
// The same files for v2ray: "-config FILE" before 5.x, "run -c FILE" from 5.x on.
CoreLaunch v2ray_launch(const std::filesystem::path& executable, int major_version);

// sing-box run -c <data dir>/singbox_config.json, working directory the data directory, log
// <data dir>/singbox.log.
CoreLaunch singbox_launch(const std::filesystem::path& executable);

}  // namespace korvi::cores
