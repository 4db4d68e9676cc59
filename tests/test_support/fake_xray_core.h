#pragma once
// Puts tools/fake-xray where the resource lookup finds the Xray core, for one test. Link the test
// with korvi_fake_xray_support (it carries the executable's path).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/environment.h"
#include "app/json.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

class FakeXrayCore {
 public:
  explicit FakeXrayCore(const std::string& mode = "serve") {
    std::filesystem::create_symlink(KORVI_FAKE_XRAY_EXE, exe());
    set_mode(mode);
    app::set_resource_base(dir_.path());
  }
  ~FakeXrayCore() {
    app::set_resource_base({});
    ::unsetenv("FAKE_XRAY_MODE");
  }
  // Read by the next start.
  void set_mode(const std::string& mode) { ::setenv("FAKE_XRAY_MODE", mode.c_str(), 1); }
  std::filesystem::path exe() const { return dir_.path() / "xray"; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // The inbounds part of the configuration the program writes, on the given ports (0: left out).
  static void write_config(const std::filesystem::path& file, int http_port, int socks_port) {
    app::json inbounds = app::json::array();
    if (http_port) inbounds.push_back({{"listen", "127.0.0.1"}, {"port", http_port}, {"protocol", "http"}});
    if (socks_port)
      inbounds.push_back({{"listen", "127.0.0.1"}, {"port", socks_port}, {"protocol", "socks"}});
    std::ofstream(file) << app::json{{"inbounds", inbounds}}.dump(2);
  }

 private:
  TempDir dir_;
};

// True when the process has gone or is only a zombie waiting for its parent.
inline bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

inline bool wait_gone(int pid, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return process_gone(pid);
}

}  // namespace korvi::test
