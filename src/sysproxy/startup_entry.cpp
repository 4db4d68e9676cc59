#include "sysproxy/startup_entry.h"

#include "app/constants.h"
#include "app/log.h"

namespace korvi::sysproxy {

using app::APP_TITLE, app::RUN_KEY, app::RUN_VALUE_NAME, app::log_line;

std::unique_ptr<platform::Autostart> make_program_autostart() {
  return platform::make_default_autostart({RUN_VALUE_NAME, APP_TITLE, RUN_KEY});
}

bool _update_startup_registry(platform::Autostart& autostart, bool always_on_mode,
                              const std::filesystem::path& executable) {
  // Both calls report failure as an optional text, so one check covers writing and removing.
  auto err = always_on_mode ? autostart.set_entry(executable) : autostart.remove();
  if (err) {
    log_line("Ошибка настройки автозапуска: " + *err);
    return false;
  }
  return true;
}

}  // namespace korvi::sysproxy
