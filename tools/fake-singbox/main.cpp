// fake-singbox: stands in for sing-box in TUN-mode tests.
//
//   fake-singbox run -c CONFIG [-D DIR]
//   fake-singbox check -c CONFIG
//
// Refuses to run unless its network namespace is a private one (only loopback in it, and not
// PID 1's), so it can never touch the host's interfaces. Inside a private namespace (as root) it creates the
// TUN interface "korvi-tun0" with 172.19.0.1/30, brings it and loopback up, and stays until SIGTERM/SIGINT.
// The interface belongs to its open file, so it disappears with the process, however it ends.
// A configuration that does not parse as a JSON object makes it exit at once with an error line.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "schema_check.h"

extern char** environ;

namespace {

constexpr const char* IFACE = "korvi-tun0";

// A namespace made for the test holds loopback only; any other interface means a shared one
// (the host's, a container's), which this program must never change.
bool private_namespace() {
  struct stat self {
  }, init{};
  if (stat("/proc/self/ns/net", &self) == 0 && stat("/proc/1/ns/net", &init) == 0 &&
      self.st_ino == init.st_ino && self.st_dev == init.st_dev) {
    return false;
  }
  std::ifstream dev("/proc/self/net/dev");
  if (!dev) return false;
  std::string line;
  int row = 0;
  while (std::getline(dev, line)) {
    if (++row <= 2) continue;  // headers
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo" && name != IFACE) return false;
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A config that does not look like JSON makes the core give up at once, as a real one would.
bool config_looks_valid(const std::string& path, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "open " + path + ": no such file or directory";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  auto first = text.find_first_not_of(" \t\r\n");
  auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{' || text[last] != '}') {
    why = "decode config at " + path + ": invalid character";
    return false;
  }
  if (text.find("\"fake-reject\"") != std::string::npos) {
    why = "initialize outbound[0]: fake-reject: rejected by test";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  bool check_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i == 1 && a == "check") check_only = true;
    if ((a == "-c" || a == "--config") && i + 1 < argc) config = argv[++i];
    if ((a == "-D" || a == "--directory") && i + 1 < argc) ++i;
    if (a == "version") {
      std::printf("sing-box version 0.0.0-fake\n");
      return 0;
    }
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // "check -c CONFIG": the configuration's members, types and values, as the core would decode
  // them; nothing is started, so it runs anywhere.
  if (check_only) {
    std::ifstream in(config);
    if (!in) {
      std::printf("FATAL[0000] open %s: no such file or directory\n", config.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string problem = schema_problem(text.str());
    if (problem.empty()) return 0;
    std::printf("FATAL[0000] decode config at %s: %s\n", config.c_str(), problem.c_str());
    return 1;
  }
  if (!private_namespace()) {
    std::fprintf(stderr, "FATAL fake-singbox: refusing to run outside a private network namespace\n");
    return 3;
  }
  std::string why;
  if (!config.empty() && !config_looks_valid(config, why)) {
    std::printf("FATAL[0000] %s\n", why.c_str());
    return 1;
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::printf("FATAL[0000] start inbound/tun[tun-in]: open /dev/net/tun: %s\n", std::strerror(errno));
    return 1;
  }
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, IFACE, IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
    std::printf("FATAL[0000] start inbound/tun[tun-in]: configure tun interface: %s\n", std::strerror(errno));
    return 1;
  }
  run({"ip", "link", "set", "lo", "up"});
  if (run({"ip", "addr", "add", "172.19.0.1/30", "dev", IFACE}) != 0 ||
      run({"ip", "link", "set", IFACE, "up"}) != 0) {
    std::printf("FATAL[0000] start inbound/tun[tun-in]: set address: failed\n");
    return 1;
  }
  std::printf("INFO[0000] inbound/tun[tun-in]: started at %s\n", IFACE);
  std::printf("INFO[0000] sing-box started (fake)\n");

  int sig = 0;
  sigwait(&set, &sig);
  std::printf("INFO[0001] sing-box stopped by signal %d\n", sig);
  close(fd);
  return 0;
}
