// spawn_helper EXE ARG...: starts EXE through the spawner from a thread that ends at once,
// prints the child's pid and sleeps until killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  korvi::platform::SpawnRequest req;
  req.executable = argv[1];
  for (int i = 2; i < argc; ++i) req.args.push_back(argv[i]);
  korvi::platform::SpawnResult result;
  std::thread([&] { result = korvi::platform::default_process_spawner().spawn(req); }).join();
  if (!result.process) {
    std::fprintf(stderr, "spawn failed: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%d\n", result.process->pid());
  std::fflush(stdout);
  while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}
