#pragma once
// Desktop notifications of the connection's turns, shown only while the window is out of sight:
// in front, the window's own look and toasts already say it.
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/json.h"
#include "ui/shell/seams.h"

namespace korvi::ui {

// The tray icon's messages, which the desktop shows through its notification service.
class TrayNotifier final : public Notifier {
 public:
  explicit TrayNotifier(QSystemTrayIcon& icon) : icon_(&icon) {}
  void notify(const QString& title, const QString& text, Urgency urgency) override;

 private:
  QPointer<QSystemTrayIcon> icon_;
};

class ConnectionNotices {
 public:
  static constexpr const char* TITLE = "VPN KORVI";

  // in_front: whether the user sees the window now (shown, not minimised, active).
  ConnectionNotices(Notifier& notifier, std::function<bool()> in_front)
      : notifier_(notifier), in_front_(std::move(in_front)) {}

  void lost(int reconnect_attempt, bool traffic_held);
  // Only a connection that follows a loss is news: the user asked for any other.
  void connected(const std::optional<app::json>& geo);
  void failed(const std::string& error_msg);
  void disconnected() { after_loss_ = false; }

 private:
  void send(const std::string& text, Notifier::Urgency urgency);

  Notifier& notifier_;
  std::function<bool()> in_front_;
  bool after_loss_ = false;
};

}  // namespace korvi::ui
