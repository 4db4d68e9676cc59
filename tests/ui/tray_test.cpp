// The tray icon follows the connection's state and its entries call the window's operations.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/harness/window_fixture.h"
#include "ui/shell/tray_icon.h"
#include "ui/style/palette.h"

namespace korvi::ui::testing {
namespace {

// Samples the middle of a 64 by 64 rendering, so the state colour has to cover the icon's centre.
QColor centre(const QIcon& icon) {
  return icon.pixmap(64, 64).toImage().pixelColor(32, 32);
}

TEST(Tray, IconTooltipAndFirstEntryFollowTheState) {
  TrayState state;
  TrayIcon tray([&] { return state; }, {});
  const struct {
    TrayState::Look look;
    QString node;
    std::string_view colour;
    QString entry;
    bool enabled;
    QString tooltip;
  } cases[] = {
      {TrayState::Look::rest, "", P.muted2, "Подключить", true, "VPN KORVI · Отключено"},
      {TrayState::Look::connecting, "Германия", P.progress_violet, "Подключить", false,
       "VPN KORVI · Подключение… · Германия"},
      {TrayState::Look::connected, "Германия", P.accent, "Отключить", true,
       "VPN KORVI · Подключено · Германия"},
      {TrayState::Look::rest, "Германия", P.muted2, "Подключить", true, "VPN KORVI · Отключено · Германия"},
  };
  for (const auto& c : cases) {
    state = {c.look, c.node};
    tray.refresh();
    EXPECT_EQ(centre(tray.system_icon().icon()), col(c.colour)) << c.tooltip.toStdString();
    EXPECT_EQ(tray.toggle_action()->text(), c.entry);
    EXPECT_EQ(tray.toggle_action()->isEnabled(), c.enabled);
    EXPECT_EQ(tray.tooltip(), c.tooltip);
  }
}

// The operations are passed in the order toggle, show, quit. A plain click on the icon does the
// same as the show entry, which is why "show" is expected twice.
TEST(Tray, EntriesCallTheirOperations) {
  std::vector<std::string> calls;
  TrayIcon tray([] { return TrayState{}; },
                {[&] { calls.push_back("toggle"); }, [&] { calls.push_back("show"); },
                 [&] { calls.push_back("quit"); }});
  tray.toggle_action()->trigger();
  tray.show_action()->trigger();
  emit tray.system_icon().activated(QSystemTrayIcon::Trigger);
  tray.quit_action()->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "show", "show", "quit"}));
}

// The flag is raised only after construction, so the expected look must come from the read made by
// the constructor. The later exception has to stay inside refresh(); if it escaped, the test would
// fail.
TEST(Tray, AFailingStateSourceKeepsTheLastLook) {
  bool fail = false;
  TrayIcon tray(
      [&] {
        if (fail) throw std::runtime_error("gone");
        return TrayState{TrayState::Look::connected, "X"};
      },
      {});
  fail = true;
  tray.refresh();
  EXPECT_EQ(tray.look(), TrayState::Look::connected);
}

class TrayRouting : public WindowTest {};

TEST_F(TrayRouting, EveryConnectionEventReachesTheObserver) {
  open();
  int changes = 0;
  router.set_state_observer([&] { ++changes; });
  router.show(engine::connection_event(engine::Connecting{}));
  router.show(engine::connection_event(engine::TryProgress{1, 3, "А"}));  // the subtitle only
  router.show(engine::connection_event(engine::Connected{}));
  router.show(engine::connection_event(engine::Disconnected{}));
  router._refresh_active_server_info();
  EXPECT_EQ(changes, 4);
  router.set_state_observer({});
}

}  // namespace
}  // namespace korvi::ui::testing
