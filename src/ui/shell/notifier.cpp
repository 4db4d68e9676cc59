#include "ui/shell/notifier.h"

namespace korvi::ui {

void TrayNotifier::notify(const QString& title, const QString& text, Urgency urgency) {
  if (!icon_ || !icon_->isVisible()) return;
  icon_->showMessage(title, text,
                     urgency == Urgency::warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                     8000);
}

void ConnectionNotices::send(const std::string& text, Notifier::Urgency urgency) {
  bool seen = false;
  try {
    seen = in_front_ && in_front_();
  } catch (...) {
  }
  if (seen) return;
  notifier_.notify(QString::fromUtf8(TITLE), QString::fromStdString(text), urgency);
}

void ConnectionNotices::lost(int reconnect_attempt, bool traffic_held) {
  after_loss_ = true;
  if (reconnect_attempt > 0) {
    send("Обрыв связи. Переподключение " + std::to_string(reconnect_attempt) + "/3...",
         Notifier::Urgency::warning);
  } else if (traffic_held) {
    send("Соединение потеряно. Kill Switch держит трафик закрытым", Notifier::Urgency::warning);
  } else {
    send("Соединение потеряно. Интернет восстановлен.", Notifier::Urgency::warning);
  }
}

void ConnectionNotices::connected(const std::optional<app::json>& geo) {
  if (!std::exchange(after_loss_, false)) return;
  std::string text = "Соединение восстановлено";
  if (geo && geo->is_object()) {
    const auto it = geo->find("country");
    if (it != geo->end() && it->is_string() && !it->get<std::string>().empty())
      text += ": " + it->get<std::string>();
  }
  send(text, Notifier::Urgency::info);
}

void ConnectionNotices::failed(const std::string& error_msg) {
  after_loss_ = false;
  send(error_msg.empty() ? std::string("Не удалось подключиться") : "Не удалось подключиться: " + error_msg,
       Notifier::Urgency::warning);
}

}  // namespace korvi::ui
