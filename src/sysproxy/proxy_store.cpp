#include "sysproxy/proxy_store.h"

#include <atomic>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"

namespace korvi::sysproxy {

using app::PROXY_KEY, app::data_file, app::log_line;

std::unique_ptr<platform::InternetSettings> open_proxy_store(const std::string& choice, std::string* error) {
  auto made = platform::make_default_internet_settings(choice, {PROXY_KEY, data_file(SYSTEM_PROXY_FILE)});
  if (!made.store) {
    if (error) *error = made.error;
    return nullptr;
  }
  static std::atomic<bool> logged{false};
  // exchange() runs only when the desktop is missing, and lets just one of several concurrent
  // callers log.
  if (made.desktop_missing && !logged.exchange(true)) {
    log_line(std::string("Настройки прокси рабочего стола не найдены — значения прокси хранятся в файле ") +
             SYSTEM_PROXY_FILE + ".");
  }
  return std::move(made.store);
}

}  // namespace korvi::sysproxy
