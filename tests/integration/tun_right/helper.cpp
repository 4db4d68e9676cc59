// Started as root with SUDO_UID and SUDO_GID: goes on as that user as the program does, then
// prints what it is left with and what a child with and without the handed-on right gets.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/environment.h"
#include "platform/admin.h"
#include "platform/process.h"

namespace {

// The capability lines of a child's /proc/self/status.
std::string child_caps(const std::filesystem::path& out_file, bool hand_on) {
  auto out = korvi::platform::open_output_file(out_file, true);
  if (!out) return "no output file";
  korvi::platform::SpawnRequest req;
  req.executable = "/bin/grep";
  req.args = {"^Cap\\(Eff\\|Amb\\)", "/proc/self/status"};
  req.output = out;
  req.hand_on_net_admin = hand_on;
  auto started = korvi::platform::default_process_spawner().spawn(req);
  out.reset();
  if (!started.process) return "spawn failed: " + started.error;
  started.process->wait_for(10.0);
  std::ifstream in(out_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto& c : text)
    if (c == '\n' || c == '\t') c = ' ';
  return text;
}

}  // namespace

int main(int, char** argv) {
  const bool settled = korvi::platform::settle_invoking_user();
  std::cout << "settled=" << settled << "\n";
  std::cout << "uid=" << ::getuid() << " euid=" << ::geteuid() << " gid=" << ::getgid() << "\n";
  std::cout << "admin=" << korvi::platform::default_admin_rights().is_admin() << "\n";
  std::cout << "home=" << (std::getenv("HOME") ? std::getenv("HOME") : "") << "\n";
  std::cout << "data=" << korvi::app::resolve_data_dir(argv[1]).string() << "\n";
  std::cout << "with=" << child_caps(std::filesystem::path(argv[2]) / "with.txt", true) << "\n";
  std::cout << "without=" << child_caps(std::filesystem::path(argv[2]) / "without.txt", false) << "\n";
  return 0;
}
