#pragma once
#include <functional>
#include <string>

#include "platform/job.h"
#include "platform/single_instance.h"

namespace korvi::app {

inline constexpr const char* SECOND_INSTANCE_CAPTION = "VPN KORVI";
inline constexpr const char* SECOND_INSTANCE_TEXT =
    "VPN KORVI уже запущен.\nНайдите окно программы на панели задач.";

// The application-specific steps of the program's start and end.
struct EntrySteps {
  std::function<void()> construct;          // the application object
  std::function<int()> run_loop;            // until the window is destroyed; the exit code
  std::function<void()> emergency_cleanup;  // must be harmless after a teardown
  std::function<void(const std::string& text, const std::string& caption)> show_second_instance;
};

struct EntryPlatform {
  platform::KillOnCloseJob& job;
  platform::SingleInstance& instance;
};

// The start and end sequence shared by the window and the headless client: DPI awareness, data
// directory, kill-on-close job, single-instance guard (a second instance shows its message and
// ends with nothing else done), start log line, construction, loop, emergency clean-up (its
// failures ignored), end log line. Returns the loop's exit code; 1 when construction or the loop
// failed with an exception, 0 for a second instance.
int run_main(EntryPlatform platform, const EntrySteps& steps);

// run_main on the real backends.
int run_main(const EntrySteps& steps);

}  // namespace korvi::app
