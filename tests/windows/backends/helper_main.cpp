// A small program the Windows backend tests start as a child.
//   echo ARGS...   prints its working folder, then each argument, one a line, as UTF-8
//   run ARGS...    the same with "run" among the arguments: it stands in for a core
//   exit N         ends with exit code N
//   sleep S        waits S seconds
//   mutex NAME     ends with 0 when the single-instance lock NAME is free, 3 when another holds it
//   job FILE       joins a kill-on-close job, starts "sleep 60" inside it and "sleep 60" detached
//                  from it, writes "<inside pid> <detached pid>" to FILE, then waits
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/detached_process.h"
#include "platform/job.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace {

using namespace korvi;

int run_job(const std::string& file) {
  if (!platform::make_default_kill_on_close_job()->create_kill_on_close_job()) return 2;
  const std::filesystem::path self = platform::executable_dir() / "korvi_win_helper.exe";
  platform::SpawnRequest req;
  req.executable = self;
  req.args = {"sleep", "60"};
  auto inside = platform::default_process_spawner().spawn(req);
  if (!inside.process) return 4;
  auto outside = platform::default_detached_launcher().spawn(self, {"sleep", "60"});
  if (!outside.child) return 5;
  const std::string text = std::to_string(inside.process->pid()) + " " + std::to_string(outside.child->pid());
  // Written under another name first, so the test never reads half a line.
  const std::filesystem::path part = text_path(file + ".part");
  if (FILE* f = _wfopen(part.c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::filesystem::rename(part, text_path(file));
  Sleep(60000);
  return 0;
}

}  // namespace

// A window-subsystem program: a console one would get a console host under Wine that outlives it
// and keeps the test's output pipe open.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> args = platform::utf8_arguments(0, nullptr);
  if (args.size() < 2) return 64;
  const std::string& mode = args[1];
  if (mode == "echo" || mode == "run") {
    _setmode(_fileno(stdout), _O_BINARY);  // the test compares bytes
    std::string out = path_text(std::filesystem::current_path()) + "\n";
    for (std::size_t i = mode == "run" ? 1 : 2; i < args.size(); ++i) out += args[i] + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (args.size() < 3) return 64;
  if (mode == "exit") return std::atoi(args[2].c_str());
  if (mode == "sleep") {
    Sleep(static_cast<DWORD>(std::atoi(args[2].c_str())) * 1000);
    return 0;
  }
  if (mode == "mutex")
    return platform::make_default_single_instance(args[2])->single_instance_guard() ? 0 : 3;
  if (mode == "job") return run_job(args[2]);
  return 64;
}
