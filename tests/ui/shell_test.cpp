#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "app/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/harness/window_fixture.h"
#include "ui/pages/empty_page.h"
#include "ui/shell/geometry.h"
#include "ui/shell/gradient_strip.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/toast.h"
#include "ui/style/palette.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui::testing {

using app::set_data_dir;
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

using Shell = WindowTest;

TEST_F(Shell, SavedSizeIsClampedAndPlacedCentredOneThirdDown) {
  const struct {
    const char* saved;
    QSize size;
  } cases[] = {
      {"1500x900", {1500, 900}},       {"800x600", {1040, 680}},     {"5000x3000", {1900, 1200}},
      {"15000x900", {1160, 760}},      {"wide x tall", {1160, 760}}, {"", {1160, 760}},
      {"1200x800 (old)", {1200, 800}},  // only the start is read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_size_from_setting(c.saved), c.size) << c.saved;
  }
  // On the 1920x1080 screen.
  engine.window_size = "1500x900";
  open();
  EXPECT_EQ(window->size(), QSize(1500, 900));
  EXPECT_EQ(window->pos(), QPoint(210, 60));
}

TEST_F(Shell, WindowLargerThanTheScreenStartsAtTheEdgeNotBeyond) {
  EXPECT_EQ(window_position({1024, 600}, {1160, 760}), QPoint(0, 0));
  EXPECT_EQ(window_position({1920, 700}, {1160, 760}), QPoint(380, 0));
  engine.window_size = "1900x1200";
  open();
  EXPECT_EQ(window->pos(), QPoint(10, 0));
}

TEST_F(Shell, StartPageFollowsTheVariableAndTheSignIn) {
  const struct {
    const char* env;
    bool signed_in;
    const char* page;
  } cases[] = {
      {" Stats ", true, "stats"},    {"home", false, "account"},
      {nullptr, false, "account"},   {nullptr, true, "home"},
      {"servers", false, "servers"}, {"nowhere", false, "home"},
      {"nowhere", true, "home"},     {"", true, "home"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("ZERODODO_START_PAGE", c.env);
    engine.is_signed_in = c.signed_in;
    open();
    EXPECT_EQ(window->active_page(), c.page) << (c.env ? c.env : "(unset)") << " signed in " << c.signed_in;
    delete window.data();
  }
}

TEST_F(Shell, SwitchingHighlightsTheItemAndRunsThePageHookEveryTime) {
  open_running();
  auto* probe = new EmptyPage(*window, "probe");
  window->add_page(probe);
  window->_switch_page("probe");
  EXPECT_EQ(probe->shown(), 1);
  EXPECT_TRUE(probe->isVisible());
  EXPECT_FALSE(window->page("home")->isVisible());
  window->_switch_page("probe");
  EXPECT_EQ(probe->shown(), 2);
  window->_switch_page("servers");
  EXPECT_FALSE(probe->isVisible());

  const auto& nav = window->sidebar()->nav_widgets();
  EXPECT_EQ(nav.at("servers").frame->fill(), col(P.surface2));
  EXPECT_EQ(nav.at("servers").frame->border(), col(P.accent));
  EXPECT_EQ(text_color(nav.at("servers").txt), col(P.accent));
  EXPECT_EQ(nav.at("home").frame->fill(), col(P.panel));
  EXPECT_EQ(text_color(nav.at("home").ico), col(P.muted));

  // A click on the title label of an item switches too.
  QTest::mouseClick(nav.at("stats").txt, Qt::LeftButton);
  EXPECT_EQ(window->active_page(), "stats");
  window->_switch_page("no-such-page");
  EXPECT_EQ(window->active_page(), "stats");
}

TEST_F(Shell, SidebarItemLightsUpUnderThePointerAndReturnsToItsOwnColour) {
  open_running();
  window->_switch_page("servers");
  const auto& nav = window->sidebar()->nav_widgets();
  for (const char* key : {"servers", "stats"}) {
    RoundedFrame* item = nav.at(key).frame;
    QTest::mouseMove(item, item->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(item->fill(), col(P.surface)) << key;
    // Over its title the item stays lit: the title is inside it.
    QTest::mouseMove(nav.at(key).txt, nav.at(key).txt->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(item->fill(), col(P.surface)) << key;
    QTest::mouseMove(window->page("servers"), QPoint(200, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(item->fill(), col(std::string_view(key) == "servers" ? P.surface2 : P.panel)) << key;
  }
}

TEST_F(Shell, ShortcutsWorkWhateverWidgetHasTheFocus) {
  open_running();
  auto* edit = new QLineEdit(window->page(window->active_page()));
  edit->show();
  edit->setFocus();
  const struct {
    Qt::Key key;
    const char* page;
  } pages[] = {{Qt::Key_2, "servers"},
               {Qt::Key_3, "account"},
               {Qt::Key_4, "stats"},
               {Qt::Key_5, "profile"},
               {Qt::Key_1, "home"}};
  for (const auto& p : pages) {
    QTest::keyClick(edit, p.key, Qt::ControlModifier);
    EXPECT_EQ(window->active_page(), p.page);
  }
  EXPECT_TRUE(edit->text().isEmpty());  // consumed, not typed
  // Only the digits of the main row switch pages.
  QTest::keyClick(edit, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(window->active_page(), "home");

  QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(edit, Qt::Key_F5);
  QTest::keyClick(edit, Qt::Key_Return);  // plain Enter is the widget's own
  std::vector<std::string> want = {"startup", "always_on", "toggle", "toggle", "update_ip"};
  EXPECT_EQ(engine.calls, want);
}

// The pages reach the engine only through the port: each button is its one operation, and the
// sign-in form hands its texts over as typed.
TEST_F(Shell, PageButtonsAndTheSignInFormCallTheirEngineOperations) {
  open_running();
  const struct {
    const char* button;
    const char* call;
  } cases[] = {
      {"register_btn", "register_page"},
      {"acc_refresh_btn", "refresh_account"},
      {"acc_cabinet_btn", "account_page"},
      {"acc_logout_btn", "sign_out"},
      {"how_vip_btn", "account_page"},
      {"profile_cabinet_btn", "account_page"},
      {"repair_btn", "repair"},
      {"_update_btn", "update_button"},
      {"_check_btn", "check_tunnel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    engine.calls.clear();
    button->click();
    EXPECT_EQ(engine.calls, std::vector<std::string>{c.call});
  }

  window->switch_page("account");
  auto* login = window->findChild<QLineEdit*>(QStringLiteral("_login_entry"));
  auto* password = window->findChild<QLineEdit*>(QStringLiteral("_pass_entry"));
  ASSERT_TRUE(login && password);
  QTest::keyClicks(login, " tester ");
  QTest::keyClicks(password, "correct horse");
  engine.calls.clear();
  QTest::keyClick(password, Qt::Key_Return);
  window->findChild<QAbstractButton*>(QStringLiteral("_login_btn"))->click();
  const std::vector<std::string> want = {"sign_in  tester  correct horse", "sign_in  tester  correct horse"};
  EXPECT_EQ(engine.calls, want);

  // The security page asks for the status line a little after start.
  engine.calls.clear();
  advance(1600);
  EXPECT_EQ(engine.calls, std::vector<std::string>{"status_line"});
}

TEST_F(Shell, CallablesPostedBeforeTheFadeInEndsRunInOrderRightAfterIt) {
  korvi::test::TempDir dir;
  set_data_dir(dir.path());
  std::vector<int> ran;
  open();
  for (int i = 0; i < 3; ++i) window->ui([&ran, i] { ran.push_back(i); });
  window->ui([] { throw std::runtime_error("boom"); });
  window->ui([&ran] { ran.push_back(3); });
  advance(120);  // the fade-in is 13 steps of 14 ms
  EXPECT_LT(window->fade_level(), 1.0);
  EXPECT_FALSE(window->loops_started());
  EXPECT_TRUE(ran.empty());
  advance(100);
  EXPECT_DOUBLE_EQ(window->fade_level(), 1.0);
  EXPECT_TRUE(window->loops_started());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_NE(korvi::test::read_file(dir.path() / "app.log").find("UI callback error: boom"),
            std::string::npos);
  window->ui([&ran] { ran.push_back(4); });
  advance(50);
  EXPECT_EQ(ran.back(), 4);
}

TEST_F(Shell, TickAndFrameRunOnlyAfterTheFadeIn) {
  int ticks = 0, frames = 0;
  open();
  window->on_tick([&] { ++ticks; });
  window->on_frame([&] { ++frames; });
  advance(100);
  EXPECT_EQ(frames, 0);
  advance(2200);  // fade-in ends near 182 ms
  EXPECT_EQ(ticks, 2);
  EXPECT_GE(frames, 55);
}

TEST_F(Shell, ToastCutsLongTextsAtFortyFourCharacters) {
  const QString exact(46, QChar(u'я'));
  EXPECT_EQ(toast_text(exact), exact);
  const QString long_text = QString(42, QChar(u'я')) + QStringLiteral("  ккк");  // 47
  EXPECT_EQ(toast_text(long_text), QString(42, QChar(u'я')) + QStringLiteral("…"));
  EXPECT_EQ(toast_text(QString(47, QChar(u'ж'))), QString(44, QChar(u'ж')) + QStringLiteral("…"));
  // Characters, not UTF-16 units: 46 emoji are shown whole.
  QString emoji;
  for (int i = 0; i < 46; ++i) emoji += QString::fromUcs4(U"🔒", 1);
  EXPECT_EQ(toast_text(emoji), emoji);
}

TEST_F(Shell, ASecondToastTakesOverAndKeepsItsOwnDuration) {
  open_running();
  Toast* toast = window->toast_frame();
  const int height = window->centralWidget()->height();
  auto top_at = [height](double fraction) { return static_cast<int>(height * fraction); };

  window->toast(QStringLiteral("Первый"), app::Tone::success, 2600);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->label()->text(), QStringLiteral("Первый"));
  EXPECT_EQ(text_color(toast->label()), col(P.success_pink));
  EXPECT_EQ(toast->border(), col(P.success_pink));
  advance(200);
  EXPECT_EQ(toast->y(), top_at(0.095));  // slid in

  advance(300);  // 500 ms after the first
  window->toast(QStringLiteral("Второй"), {}, 2600);
  EXPECT_EQ(toast->y(), top_at(-0.05));  // the slide starts again from the top
  EXPECT_EQ(text_color(toast->label()), col(P.text));
  EXPECT_EQ(toast->border(), col(P.border2));
  EXPECT_EQ(toast->x(), window->centralWidget()->width() / 2 - toast->width() / 2);

  advance(2300);  // past the first toast's hide time: nothing happens
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->y(), top_at(0.095));
  EXPECT_EQ(toast->label()->text(), QStringLiteral("Второй"));
  advance(400);  // the second's own 2600 ms, then seven 14 ms steps
  EXPECT_FALSE(toast->isVisible());
}

TEST_F(Shell, StripRedrawsOnceAfterResizingStops) {
  open_running();
  GradientStrip* strip = window->strip();
  const int before = strip->redraws();
  ASSERT_GE(before, 1);
  ASSERT_EQ(strip->segments().size(), 72u);
  for (int w = 1200; w < 1300; w += 20) {
    window->resize(w, 800);
    QCoreApplication::processEvents();
    advance(50);
  }
  EXPECT_EQ(strip->redraws(), before);
  advance(120);
  EXPECT_EQ(strip->redraws(), before + 1);
  const double seg = strip->width() / 72.0;
  EXPECT_DOUBLE_EQ(strip->segments()[71].rect.left(), 71 * seg);
  EXPECT_DOUBLE_EQ(strip->segments()[71].rect.width(), seg + 1);
}

TEST_F(Shell, SwitchRegistryForgetsSwitchesThatAreGone) {
  open();
  auto* a = new ToggleSwitch(window->page("home"));
  auto* b = new ToggleSwitch(window->page("profile"));
  window->register_switch("kill_switch", a);
  window->register_switch("kill_switch", b);
  EXPECT_EQ(window->switches("kill_switch").size(), 2u);
  delete a;
  EXPECT_EQ(window->switches("kill_switch"), std::vector<ToggleSwitch*>{b});
  EXPECT_TRUE(window->switches("no_such_key").empty());
}

}  // namespace
}  // namespace korvi::ui::testing
