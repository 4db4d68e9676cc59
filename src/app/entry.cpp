#include "app/entry.h"

#include <exception>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "app/stale_temporaries.h"
#include "app/system.h"
#include "platform/dpi.h"

namespace korvi::app {

int run_main(EntryPlatform platform, const EntrySteps& steps) {
  platform::declare_dpi_awareness();
  (void)data_dir();  // resolved once, before anything writes

  if (!platform.job.create_kill_on_close_job()) {
    // Logged only when the system itself was out of reach; a plain refusal is not worth a line.
    if (auto why = platform.job.unavailable_reason(); !why.empty()) log_line("Job-объект недоступен: " + why);
  }
  if (!platform.instance.single_instance_guard()) {
    if (steps.show_second_instance) {
      try {
        steps.show_second_instance(SECOND_INSTANCE_TEXT, SECOND_INSTANCE_CAPTION);
      } catch (...) {
      }
    }
    return 0;
  }

  log_line(std::string("Запуск VPN KORVI ") + APP_VERSION);
  // Only the instance that holds the guard clears what a killed save left.
  remove_stale_temporaries(data_dir());
  int code = 0;
  try {
    // A constructor that fails half-way may already have started work, so it gets the same
    // clean-up as a failed loop.
    if (steps.construct) steps.construct();
    if (steps.run_loop) code = steps.run_loop();
  } catch (const std::exception& e) {
    log_line(std::string("Необработанная ошибка: ") + e.what());
    code = 1;
  } catch (...) {
    log_line("Необработанная ошибка");
    code = 1;
  }
  if (steps.emergency_cleanup) {
    try {
      steps.emergency_cleanup();
    } catch (...) {
    }
  }
  log_line("Завершение VPN KORVI");
  return code;
}

int run_main(const EntrySteps& steps) {
  return run_main(EntryPlatform{default_kill_on_close_job(), default_single_instance()}, steps);
}

}  // namespace korvi::app
