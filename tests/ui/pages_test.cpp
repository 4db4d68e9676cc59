// The account, security and statistics pages on the real Application over in-memory backends.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "test_support/files.h"
#include "ui/harness/app_fixture.h"
#include "ui/pages/account_page.h"
#include "ui/pages/profile_page.h"
#include "ui/pages/stats_page.h"
#include "ui/shell/toast.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui::testing {

using app::json;
namespace {

class Pages : public AppWindowTest {
 protected:
  AccountPage* account() { return dynamic_cast<AccountPage*>(window->page("account")); }
  ProfilePage* profile() { return dynamic_cast<ProfilePage*>(window->page("profile")); }
  StatsPage* stats() { return dynamic_cast<StatsPage*>(window->page("stats")); }
  template <class T>
  T* find(const char* name) {
    // Searches the whole tree below the window by object name and type, and gives null when
    // nothing matches. A widget that has been taken out of the window's tree is not found either.
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QString toast_text() { return window->toast_frame()->label()->text(); }
  // The sign-in or account card's place: the index in the page's column of cards.
  int place(const char* name) {
    // -1 covers three cases: no such widget in the window, a parent without a layout, and a widget
    // that its parent's layout does not hold. Tests read it as "this card is not on the page".
    auto* w = find<QWidget>(name);
    auto* column = w && w->parentWidget() ? w->parentWidget()->layout() : nullptr;
    return column ? column->indexOf(w) : -1;
  }
  void click(ToggleSwitch* s) { QTest::mouseClick(s, Qt::LeftButton); }
};

TEST_F(Pages, AccountPageShowsTheCardThatFitsTheSession) {
  write_settings(json::object());
  open();
  EXPECT_GE(place("_login_box"), 0);
  EXPECT_EQ(place("_acc_box"), -1);
  // The two indexes differ by one, so the sign-in card stands directly above the `_acc_how_box`
  // card with nothing between them.
  EXPECT_EQ(place("_login_box") + 1, place("_acc_how_box"));
  EXPECT_EQ(find<QLineEdit>("_pass_entry")->echoMode(), QLineEdit::Password);
  // The empty error label keeps its line.
  EXPECT_GT(find<QLabel>("_login_err")->minimumHeight(), 0);
  // With no error to show, the label takes the colour of the card behind it; a failed sign-in
  // turns it red.
  EXPECT_EQ(text_color(find<QLabel>("_login_err")), col(P.card));
}

// The scrolling pages leave the window's background under their cards: nothing of what was
// on screen before (another page, the card that was swapped out) shows through.
TEST_F(Pages, ScrollingPagesPaintTheWindowBackgroundAroundTheirCards) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  window->resize(1160, 760);
  for (const char* key : {"account", "profile"}) {
    window->switch_page(key);
    // Lets the page switch and the resize reach the layouts before the page is drawn and its
    // height is read.
    QCoreApplication::processEvents();
    QImage image(window->size(), QImage::Format_RGB32);
    // Green plays the part of old screen contents: a pixel that render() leaves unpainted stays
    // green and fails the comparison below.
    image.fill(QColor(0, 255, 0));
    window->render(&image);
    QWidget* page = window->page(key);
    // The sample lies 10 px from the page's left edge at half its height, beside the cards. It is
    // mapped to window coordinates because the image covers the whole window.
    const QPoint corner = page->mapTo(window.data(), QPoint(10, page->height() / 2));
    EXPECT_EQ(image.pixelColor(corner).name(), col(P.bg).name()) << key;
  }
}

TEST_F(Pages, StoredSessionShowsTheAccountCardBeforeAnyAnswer) {
  // The badge is the first letter of the login in upper case. The last two logins start with a
  // letter that takes two bytes in UTF-8, so taking the first byte or using an ASCII-only
  // conversion would fail here.
  const struct {
    const char* login;
    QString badge;
  } cases[] = {{"demo", "D"}, {"женя", "Ж"}, {"élan", "É"}};
  for (const auto& c : cases) {
    write_settings({{"auth_token", "tok"}, {"auth_login", c.login}});
    open();
    EXPECT_EQ(place("_login_box"), -1) << c.login;
    EXPECT_EQ(place("_acc_box") + 1, place("_acc_how_box")) << c.login;
    EXPECT_EQ(find<QLabel>("_acc_avatar")->text(), c.badge) << c.login;
    EXPECT_EQ(find<QLabel>("_acc_login_lbl")->text(), QString::fromUtf8(c.login));
    // The window goes before the port, because a MainWindow is built on a reference to the port.
    // Both must be gone before the next pass writes new settings and opens again.
    delete window.data();
    port.reset();
  }
}

TEST_F(Pages, VipWithoutEndDateShowsOnlyTheDays) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  app().state().auth_vip = true;
  app().state().auth_vip_days = 5;
  app().state().auth_vip_until = 0;
  // The state was changed directly, behind the page's back, so the card is rebuilt from it by
  // hand.
  account()->_refresh_account_ui(app().account_card());
  EXPECT_EQ(find<QLabel>("_acc_vip_lbl")->text(), QStringLiteral("VIP активен · осталось 5 дн."));
  EXPECT_EQ(text_color(find<QLabel>("_acc_vip_lbl")), col(P.success_pink));

  // Lines break at 320 px, not earlier: a line that fits stays whole.
  app().state().auth_vip_until = 1893456000;
  account()->_refresh_account_ui(app().account_card());
  window->switch_page("account");
  window->resize(1160, 760);
  QCoreApplication::processEvents();
  QLabel* status = find<QLabel>("_acc_vip_lbl");
  // The width the text needs on a single line. If it reached 320 px, a line break would be correct
  // and the checks below would mean nothing, hence the ASSERT.
  const int natural = status->fontMetrics().horizontalAdvance(status->text());
  ASSERT_LT(natural, 320);
  EXPECT_GE(status->width(), natural);
  // Less than two line heights means that the text was not wrapped.
  EXPECT_LT(status->height(), 2 * status->fontMetrics().height());
}

TEST_F(Pages, SignOutPutsTheSignInCardInTheSamePlace) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  // The index is remembered before signing out, as the sign-in card has to appear at exactly this
  // place in the column.
  const int at = place("_acc_box");
  ASSERT_GE(at, 0);
  QTest::mouseClick(find<QPushButton>("acc_logout_btn"), Qt::LeftButton);
  // Polled, so the test does not depend on the cards being swapped by the time the click returns.
  ASSERT_TRUE(run_until([&] { return place("_login_box") == at; }));
  EXPECT_EQ(place("_acc_box"), -1);
  EXPECT_FALSE(app().signed_in());
}

TEST_F(Pages, FailedSignInShowsItsErrorInTheForm) {
  write_settings(json::object());  // the service address answers nothing
  open();
  QTest::keyClicks(find<QLineEdit>("_login_entry"), "demo");
  QTest::keyClick(find<QLineEdit>("_login_entry"), Qt::Key_Return);
  // Return in the login field moves on to the password. hasFocus() is true only in an active
  // window, so the check is waived when the platform did not activate this one.
  EXPECT_TRUE(find<QLineEdit>("_pass_entry")->hasFocus() || !window->isActiveWindow());
  QTest::keyClicks(find<QLineEdit>("_pass_entry"), "secret");
  QTest::keyClick(find<QLineEdit>("_pass_entry"), Qt::Key_Return);
  ASSERT_TRUE(run_until([&] { return !find<QLabel>("_login_err")->text().isEmpty(); }));
  EXPECT_EQ(text_color(find<QLabel>("_login_err")), col(P.red));
  // Waited for separately, so the button may be enabled again later than the error text appears.
  EXPECT_TRUE(run_until([&] { return find<QPushButton>("_login_btn")->isEnabled(); }));
  EXPECT_FALSE(app().signed_in());
}

TEST_F(Pages, AlwaysOnSwitchKeepsTheAutostartEntry) {
  write_settings(json::object());
  open();
  auto* always = profile()->switch_for("always");
  ASSERT_NE(always, nullptr);
  EXPECT_FALSE(always->checked());
  // A Linux user reads what this system does, nothing about Windows or its administrator.
  int autostart_lines = 0;
  for (auto* label : profile()->findChildren<QLabel*>()) {
    // Adds 1 for a matching label and 0 otherwise; the check after the loop wants the sentence
    // exactly once, so both a missing and a repeated line fail.
    autostart_lines += label->text() == QStringLiteral("Стартует вместе с системой и сразу подключается.");
    EXPECT_FALSE(label->text().contains(QStringLiteral("Windows"))) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains(QStringLiteral("права администратора")))
        << label->text().toStdString();
  }
  EXPECT_EQ(autostart_lines, 1);
  click(always);
  // The stored command keeps the quotes around the program's path, which hold a path with spaces
  // together as one argument.
  EXPECT_EQ(fakes.autostart.command(), std::optional<std::string>("\"/opt/korvi/korvi\""));
  EXPECT_TRUE(app().settings().always_on());
  click(always);
  // Switching off removes the entry altogether: nullopt, not an empty command.
  EXPECT_EQ(fakes.autostart.command(), std::nullopt);
  // Another switch with always-on off: the missing entry is no error.
  click(profile()->switch_for("turbo"));
  EXPECT_EQ(test::read_file(data() / "app.log").find("Ошибка настройки автозапуска"), std::string::npos);
  // And the settings reached the file.
  const json saved = json::parse(test::read_file(data() / "servers.json"));
  // Each default is the opposite of the expected value, so a key missing from the file fails the
  // test too.
  EXPECT_EQ(saved.value("turbo", false), true);
  EXPECT_EQ(saved.value("always_on", true), false);
}

TEST_F(Pages, EveryCopyOfASwitchFollowsTheChange) {
  write_settings(json::object());
  open();
  for (const char* key : {"kill", "dns", "failover"}) {
    // A second switch for the same key, started in the state of the one on the profile page.
    // register_switch ties it to the key; from then on a click on the profile's switch has to move
    // both.
    auto* quick = new ToggleSwitch(window->page("home"), profile()->switch_for(key)->checked());
    window->register_switch(key, quick);
    const bool before = quick->checked();
    click(profile()->switch_for(key));
    EXPECT_EQ(quick->checked(), !before) << key;
    EXPECT_EQ(profile()->switch_for(key)->checked(), !before) << key;
  }
}

TEST_F(Pages, SwitchChangeDuringAConnectionShowsTheHintUntilTheNextChangeAfterIt) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));
  app().toggle();
  ASSERT_TRUE(run_until([&] { return app().connected(); }));
  // Changing a setting during a connection only announces that it takes effect at the next one;
  // the hint's text is checked below.
  click(profile()->switch_for("dns"));
  EXPECT_TRUE(profile()->hint_shown());
  EXPECT_EQ(find<QLabel>("_hint_lbl")->text(), QStringLiteral("Применится при следующем подключении"));
  app().disconnect();
  ASSERT_TRUE(run_until([&] { return !app().connected(); }));
  EXPECT_TRUE(profile()->hint_shown());  // stays until a change while disconnected
  click(profile()->switch_for("dns"));
  EXPECT_FALSE(profile()->hint_shown());
}

TEST_F(Pages, StatisticsAndDiagnosticsFollowTheConnection) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));
  app().toggle();
  ASSERT_TRUE(run_until([&] { return app().connected(); }));
  window->switch_page("profile");
  // The label starts with a dash as placeholder; any other text shows that the diagnostics have
  // been filled in.
  ASSERT_TRUE(
      run_until([&] { return find<QLabel>("_diag_xray_lbl")->text() != QStringLiteral("Ядро Xray: —"); }));
  window->switch_page("stats");
  {
    // The counters are changed under the fake's mutex, and the inner scope releases it before the
    // polling below. Holding it there would block any reader that takes the same mutex.
    std::lock_guard lock(fakes.interfaces.mutex);
    // 5 * 1024 * 1024 = 5242880 bytes, enough for the total to be shown in MB. Adding to the
    // counter, not setting it, makes this growth during the connection.
    fakes.interfaces.counters.received += 5 * 1024 * 1024;
  }
  ASSERT_TRUE(run_until([&] { return stats()->stat_down()->text() != QStringLiteral("0.00 B"); }));
  EXPECT_TRUE(stats()->stat_down()->text().endsWith(QStringLiteral(" MB")));
  // Only the first line of the label is compared: section() cuts the text at the line break and
  // returns field 0.
  EXPECT_EQ(stats()->node_label()->text().section('\n', 0, 0), QStringLiteral("Германия"));
  // More than one redraw shows that the graph kept being updated after its first drawing.
  EXPECT_GT(stats()->graph()->redraws(), 1);
}

TEST_F(Pages, TunnelCheckRunsOnceAtATime) {
  write_settings(json::object());
  open();
  ASSERT_TRUE(run_until([&] { return window->loops_started(); }));
  auto* button = find<QPushButton>("_check_btn");
  profile()->_check_tunnel_async();
  // The second call comes while the first check is still running and must be dropped. The request
  // count at the end proves it: two checks would have sent two requests.
  profile()->_check_tunnel_async();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->text(), QStringLiteral("ПРОВЕРЯЮ…"));
  EXPECT_EQ(find<QLabel>("_check_lbl")->text(), QStringLiteral("Запрашиваем интернет через туннель…"));
  ASSERT_TRUE(run_until([&] { return button->isEnabled(); }));
  EXPECT_EQ(button->text(), QStringLiteral("🔍  ПРОВЕРИТЬ ТУННЕЛЬ"));
  EXPECT_TRUE(find<QLabel>("_check_lbl")->text().startsWith(QStringLiteral("Туннель работает · ")));
  EXPECT_EQ(fakes.probe_requests.load(), 1);  // the ip-api lookup answered at once: one request
}

TEST_F(Pages, TunnelCheckResultTexts) {
  write_settings(json::object());
  open();
  auto* label = find<QLabel>("_check_lbl");
  // The fields are, in order: success, milliseconds, IP address, place and failure reason, as the
  // expected text shows.
  engine::TunnelCheckResult ok{true, 42, "203.0.113.7", "Германия", ""};
  profile()->_on_check_done(ok);
  EXPECT_EQ(label->text(), QStringLiteral("Туннель работает · 42 мс · IP 203.0.113.7 (Германия)"));
  EXPECT_EQ(text_color(label), col(P.success_pink));
  EXPECT_EQ(toast_text(), QStringLiteral("Туннель работает: Германия"));

  // An empty address is shown as a dash, and the place field may hold any text, which goes into
  // the brackets as it is.
  engine::TunnelCheckResult fallback{true, 80, "", "доступ есть", ""};
  profile()->_on_check_done(fallback);
  EXPECT_EQ(label->text(), QStringLiteral("Туннель работает · 80 мс · IP — (доступ есть)"));

  // The reason is 80 characters long and the label shows the first 70, followed by the advice on a
  // line of its own.
  const std::string long_reason(80, 'x');
  engine::TunnelCheckResult failed{false, 0, "", "", long_reason};
  profile()->_on_check_done(failed);
  EXPECT_EQ(label->text(),
            QString::fromStdString("Нет ответа через туннель: " + std::string(70, 'x') +
                                   "\nНажмите «Восстановить интернет» или выберите другой узел."));
  EXPECT_EQ(text_color(label), col(P.red));
  // Without a reason the label falls back to a fixed "нет ответа", so the colon is never followed
  // by nothing.
  engine::TunnelCheckResult silent{false, 0, "", "", ""};
  profile()->_on_check_done(silent);
  EXPECT_TRUE(label->text().startsWith(QStringLiteral("Нет ответа через туннель: нет ответа\n")));
}

TEST_F(Pages, CopyDeviceIdFromBothPages) {
  write_settings({{"device_id", "12345678901234567890"}, {"auth_token", "tok"}, {"auth_login", "demo"}});
  open();
  // The cast is unchecked: it holds only as long as the fixture puts a MemoryClipboard into this
  // seam.
  auto* clipboard = static_cast<MemoryClipboard*>(window->seams().clipboard.get());
  for (const char* button : {"acc_copy_btn", "profile_copy_btn"}) {
    // Emptied on each pass, so the second button cannot pass on the text that the first one
    // copied.
    clipboard->value.clear();
    QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
    EXPECT_EQ(clipboard->value, QStringLiteral("12345678901234567890")) << button;
    // Compares the first 20 characters only, so the test does not depend on how the toast ends.
    EXPECT_EQ(toast_text().left(20), QStringLiteral("ID устройства скопир"));
  }
  EXPECT_EQ(find<QLabel>("_device_lbl")->text(), QStringLiteral("12345678901234567890"));
}

TEST_F(Pages, SpeedGraphPoints) {
  write_settings(json::object());
  open();
  window->switch_page("stats");
  QCoreApplication::processEvents();
  SpeedGraph* graph = stats()->graph();
  std::vector<double> values(60, 0.0);
  graph->set_values(values);
  // A zero lies on the base line: 150 for the bottom of the graph less a margin of 5 gives 145.
  for (const QPointF& p : graph->line_points()) EXPECT_DOUBLE_EQ(p.y(), 145.0);
  values[30] = 512;
  graph->set_values(values);
  // 512 rises by half of the 140 px span: 150 - 70 - 5 = 75. That is its place on a linear scale
  // up to 1024, so a lone peak of 512 does not fill the graph.
  EXPECT_DOUBLE_EQ(graph->line_points()[30].y(), 150 - 0.5 * 140 - 5);
  // A wider window redraws the graph at its new width at once.
  const int before = graph->width();
  window->resize(window->width() + 200, window->height());
  QCoreApplication::processEvents();
  // Without real growth the checks below would also pass on the old points, so this has to hold
  // first.
  ASSERT_GT(graph->width(), before);
  EXPECT_NEAR(graph->line_points().back().x(), graph->width(), 1e-9);
  // The filled area closes at the bottom right corner, on 150 and not on the line's 145. The width
  // changes x only; the peak below keeps its height.
  EXPECT_EQ(graph->fill_points().back(), QPointF(graph->width(), 150));
  EXPECT_DOUBLE_EQ(graph->line_points()[30].y(), 150 - 0.5 * 140 - 5);
}

TEST_F(Pages, GraphIsFlatAgainAfterAMinuteDisconnected) {
  write_settings(json::object());
  open();
  // One tick per second for a minute while disconnected, as many as the graph has points, so each
  // point can come from these ticks.
  for (int i = 0; i < 60; ++i) app().tick(1000.0 + i);
  window->switch_page("stats");
  for (const QPointF& p : stats()->graph()->line_points())
    EXPECT_DOUBLE_EQ(p.y(), stats()->graph()->height() - 5.0);
  // The loop above would pass on an empty list; the count rules that out.
  EXPECT_EQ(stats()->graph()->line_points().size(), 60);
}

}  // namespace
}  // namespace korvi::ui::testing
