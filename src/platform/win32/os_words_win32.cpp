/*
 * Supplies the Russian interface texts, fixed UI strings with no logic behind them, that describe
 * autostart and the tunnel switch.
 */
#include "platform/os_words.h"

namespace korvi::platform {

std::string autostart_description() {
  return "Стартует вместе с Windows и сразу подключается.";
}

std::string tun_switch_description() {
  return "Весь трафик компьютера (браузер, Telegram, игры) идёт в туннель.\n"
         "Нужны права администратора. Выключите — останется режим прокси без прав.";
}

}  // namespace korvi::platform
