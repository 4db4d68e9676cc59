#pragma once
// The icon in the desktop's notification area, where there is one: its colour tells the state at
// a glance, its menu connects or disconnects, shows the window or quits, and a click brings the
// window up. It shows what the engine decided; every entry calls the window's own operations.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace korvi::ui {

struct TrayState {
  enum class Look { rest, connecting, connected };
  Look look = Look::rest;
  QString node;  // the active node's display name, empty when none
};

struct TrayActions {
  std::function<void()> toggle;       // the power control's toggle
  std::function<void()> show_window;  // show and raise
  std::function<void()> quit;         // the close sequence
};

class TrayIcon final : public QObject {
 public:
  TrayIcon(std::function<TrayState()> source, TrayActions actions, QObject* parent = nullptr);

  // Reads the state again; the icon, tooltip and first menu entry follow it.
  void refresh();
  void show() { icon_.show(); }

  TrayState::Look look() const { return shown_.look; }
  QString tooltip() const { return icon_.toolTip(); }
  QMenu& menu() { return menu_; }
  QAction* toggle_action() const { return toggle_; }
  QAction* show_action() const { return show_; }
  QAction* quit_action() const { return quit_; }
  QSystemTrayIcon& system_icon() { return icon_; }

  // The icon of one look: a ring and dot in the palette's colour of that state.
  static QIcon icon_for(TrayState::Look look);

 private:
  std::function<TrayState()> source_;
  TrayActions actions_;
  QMenu menu_;
  QAction* toggle_ = nullptr;
  QAction* show_ = nullptr;
  QAction* quit_ = nullptr;
  QSystemTrayIcon icon_;
  TrayState shown_;
  bool drawn_ = false;
};

}  // namespace korvi::ui
