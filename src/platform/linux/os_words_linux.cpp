/*
 * Returns the Russian texts that describe autostart and the tunnel switch on Linux, the latter as
 * three lines.
 */
#include "platform/os_words.h"

namespace korvi::platform {

std::string autostart_description() {
  return "Стартует вместе с системой и сразу подключается.";
}

std::string tun_switch_description() {
  return "Весь трафик компьютера (браузер, Telegram, игры) идёт в туннель.\n"
         "Нужно право CAP_NET_ADMIN у sing-box.\n"
         "Выключите — останется режим прокси без прав.";
}

}  // namespace korvi::platform
