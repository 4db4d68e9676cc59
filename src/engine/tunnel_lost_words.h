#pragma once
// What the window and the console say when the tunnel is lost: whether a reconnect follows, and
// whether the kill switch's firewall still holds traffic closed (then the internet is not back).
#include <string>

#include "app/tone.h"

namespace korvi::engine {

struct TunnelLostWords {
  std::string subtitle;
  std::string toast;  // empty: the engine's own kill switch notice says it
  app::Tone toast_tone = app::Tone::plain;
  int toast_ms = 0;
};

inline TunnelLostWords tunnel_lost_words(int reconnect_attempt, bool traffic_held) {
  if (reconnect_attempt > 0) {
    return {traffic_held ? "Kill Switch держит трафик закрытым. Повторное подключение..."
                         : "Интернет восстановлен. Повторное подключение...",
            "Обрыв связи. Переподключение " + std::to_string(reconnect_attempt) + "/3...",
            app::Tone::progress, 2200};
  }
  // Without a reconnect the subtitle must not promise one.
  if (traffic_held)
    return {"Kill Switch держит трафик закрытым. Подключитесь снова", "", app::Tone::plain, 0};
  return {"Подключитесь снова, когда сеть будет доступна", "Соединение потеряно. Интернет восстановлен.",
          app::Tone::error, 2800};
}

}  // namespace korvi::engine
