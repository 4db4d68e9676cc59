/*
 * Draws the tray icon in code and keeps it, the tooltip and the menu in line with a state pulled
 * from a callback. Nothing here watches that state: the constructor calls refresh() once, and a
 * later change shows when refresh() is called again. Menu entries and clicks run the callbacks in
 * TrayActions, and an empty callback is skipped.
 */
#include "ui/shell/tray_icon.h"

#include <QPainter>
#include <QPixmap>

#include "ui/style/palette.h"

namespace korvi::ui {

namespace {

std::string_view look_color(TrayState::Look look) {
  switch (look) {
    case TrayState::Look::connected:
      return P.accent;
    case TrayState::Look::connecting:
      return P.progress_violet;
    case TrayState::Look::rest:
      break;
  }
  return P.muted2;
}

QString look_text(TrayState::Look look) {
  switch (look) {
    case TrayState::Look::connected:
      return QStringLiteral("Подключено");
    case TrayState::Look::connecting:
      return QStringLiteral("Подключение…");
    case TrayState::Look::rest:
      break;
  }
  return QStringLiteral("Отключено");
}

}  // namespace

// Paints a background disc of radius 30, a ring and a dot of radius 10 on a transparent 64 px
// square. The 7 px pen is centred on radius 24, so the ring covers 20.5 to 27.5 and leaves a gap
// around the dot.
QIcon TrayIcon::icon_for(TrayState::Look look) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = col(look_color(look));
  p.setPen(Qt::NoPen);
  p.setBrush(col(P.bg));
  p.drawEllipse(QRectF(2, 2, 60, 60));
  p.setPen(QPen(colour, 7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(8, 8, 48, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(22, 22, 20, 20));
  // Painting has to end before the pixmap is handed to the icon.
  p.end();
  return QIcon(pixmap);
}

TrayIcon::TrayIcon(std::function<TrayState()> source, TrayActions actions, QObject* parent)
    : QObject(parent), source_(std::move(source)), actions_(std::move(actions)) {
  toggle_ = menu_.addAction(QStringLiteral("Подключить"));
  show_ = menu_.addAction(QStringLiteral("Показать окно"));
  menu_.addSeparator();
  quit_ = menu_.addAction(QStringLiteral("Выход"));
  connect(toggle_, &QAction::triggered, this, [this] {
    if (actions_.toggle) actions_.toggle();
  });
  connect(show_, &QAction::triggered, this, [this] {
    if (actions_.show_window) actions_.show_window();
  });
  connect(quit_, &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });
  // A single or double click shows the window; other reasons, such as the request for the context
  // menu, are left alone here.
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
      if (actions_.show_window) actions_.show_window();
    }
  });
  // The tray icon does not take ownership of the menu. Both are members, and icon_ is declared
  // after menu_, so it is destroyed first.
  icon_.setContextMenu(&menu_);
  refresh();
}

void TrayIcon::refresh() {
  // Without a source the default state applies: at rest, with no node.
  TrayState state;
  try {
    if (source_) state = source_();
  } catch (...) {
    return;  // the icon keeps what it showed
  }
  // The icon is redrawn when the look changes. drawn_ covers the first call, where a state at rest
  // equals the initial shown_ and no icon would be set.
  if (!drawn_ || state.look != shown_.look) icon_.setIcon(icon_for(state.look));
  drawn_ = true;
  // A run under way cannot be interrupted by the toggle, so the entry waits for its end.
  const bool connected = state.look == TrayState::Look::connected;
  toggle_->setText(connected ? QStringLiteral("Отключить") : QStringLiteral("Подключить"));
  toggle_->setEnabled(state.look != TrayState::Look::connecting);
  QString tip = QStringLiteral("VPN KORVI · ") + look_text(state.look);
  if (!state.node.isEmpty()) tip += QStringLiteral(" · ") + state.node;
  icon_.setToolTip(tip);
  shown_ = state;
}

}  // namespace korvi::ui
