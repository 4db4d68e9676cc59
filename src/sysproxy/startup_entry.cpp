#include "sysproxy/startup_entry.h"

#include "app/log.h"

namespace korvi {

bool _update_startup_registry(platform::Autostart& autostart, bool always_on_mode,
                              const std::filesystem::path& executable) {
  auto err = always_on_mode ? autostart.set_entry(executable) : autostart.remove();
  if (err) {
    log_line("Ошибка настройки автозапуска: " + *err);
    return false;
  }
  return true;
}

}  // namespace korvi
