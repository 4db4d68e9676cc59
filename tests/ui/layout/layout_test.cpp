// The window from its minimum size up to full HD, at scale 1 and 2: nothing runs past its card or
// the window's edge, no row's widgets overlap, no one-line label is cut, every switch can be
// reached, and the hero keeps its drawing inside its own area.
#include <QScrollArea>

#include "ui/hero/hero_canvas.h"
#include "ui/layout/layout_checks.h"
#include "ui/layout/window_at.h"
#include "ui/pages/home_page.h"
#include "ui/shell/page.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui::testing {
namespace {

// One window size in logical pixels with the screen scale it is shown at.
struct WindowCase {
  int width;
  int height;
  int scale;
};

// Gives names such as "1000x660_scale2". GoogleTest accepts only letters, digits and underscores
// here, and each name has to be unique.
std::string case_name(const ::testing::TestParamInfo<WindowCase>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_scale" +
         std::to_string(info.param.scale);
}

class WindowSizeTest : public WindowAtTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  // The base set-up has to run first; after it each test finds a signed-in window already open at
  // its size.
  void SetUp() override {
    WindowAtTest::SetUp();
    open_at(GetParam().width, GetParam().height, GetParam().scale);
  }
};

// Puts all faults into one message, one to a line. The check is not fatal, so the remaining checks
// and pages still run and a single run shows everything that is wrong.
void expect_none(const std::vector<std::string>& faults, const char* what, const char* page) {
  std::string all;
  for (const auto& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << page << ": " << what << all;
}

TEST_P(WindowSizeTest, EveryPageFitsItsCardsRowsAndLabels) {
  for (const char* key : {"home", "servers", "account", "stats", "profile"}) {
    // The checks skip hidden widgets, so each page has to be on screen before it is measured.
    // Three of them walk the whole window and so cover the parts around the page too.
    show_page(key);
    QWidget* page = window->page(key);
    expect_none(children_outside_cards(window), "children outside their cards", key);
    expect_none(cards_past_edges(page), "cards past the edge", key);
    expect_none(overlapping_siblings(window), "overlapping widgets", key);
    expect_none(cut_labels(window), "labels cut", key);
  }
}

TEST_P(WindowSizeTest, TheSignInFormFits) {
  // Set-up has opened a signed-in window. It is deleted before the port it was built on, and only
  // then is a signed-out one opened.
  delete window.data();
  port.reset();
  open_at(GetParam().width, GetParam().height, GetParam().scale, /*signed_in=*/false);
  show_page("account");
  QWidget* page = window->page("account");
  expect_none(children_outside_cards(page), "children outside their cards", "sign-in");
  expect_none(cards_past_edges(page), "cards past the edge", "sign-in");
  expect_none(overlapping_siblings(page), "overlapping widgets", "sign-in");
  expect_none(cut_labels(page), "labels cut", "sign-in");
}

TEST_P(WindowSizeTest, EverySwitchOfTheSecurityPageCanBeReached) {
  show_page("profile");
  QWidget* page = window->page("profile");
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  std::vector<ToggleSwitch*> toggles;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<ToggleSwitch*>(w)) toggles.push_back(t);
  // Fixes the number of switches, so that one which is missing can't slip through the loop
  // unnoticed.
  ASSERT_EQ(toggles.size(), 7u);
  for (ToggleSwitch* toggle : toggles) {
    ASSERT_TRUE(shown(toggle)) << describe(toggle);
    // With margins of 0 the page scrolls no further than it must, and the whole switch still has
    // to end up inside the viewport.
    scroll->ensureWidgetVisible(toggle, 0, 0);
    settle();
    const QRect r(toggle->mapTo(scroll->viewport(), QPoint(0, 0)), toggle->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(r))
        << describe(toggle) << " at " << rect_text(r) << " in " << rect_text(scroll->viewport()->rect());
  }
}

// The drawing shrinks with its area but keeps its shape: a canvas 448 wide has to be 448 * 300 /
// 560 = 240 high, give or take one pixel for rounding.
TEST_P(WindowSizeTest, TheHeroFitsItsAreaAndKeepsItsShape) {
  show_page("home");
  auto* home = static_cast<HomePage*>(window->page("home"));
  hero::HeroCanvas* canvas = home->widgets().power_canvas;
  QWidget* area = canvas->parentWidget()->parentWidget();
  const QRect r(canvas->mapTo(area, QPoint(0, 0)), canvas->size());
  EXPECT_TRUE(area->rect().contains(r)) << rect_text(r) << " in " << rect_text(area->rect());
  // Scaled as a whole: the drawing keeps the proportions of its 560 x 300 model.
  EXPECT_NEAR(canvas->width() * double(hero::HERO_H) / hero::HERO_W, canvas->height(), 1.0);
  const WindowCase c = GetParam();
  // From 1160 x 760 upwards the canvas has its full model size, and at 1920 x 1080 it is no
  // larger; below that it may be smaller.
  if (c.width >= 1160 && c.height >= 760) {
    EXPECT_EQ(canvas->size(), QSize(hero::HERO_W, hero::HERO_H));
  }
}

TEST_P(WindowSizeTest, ThePillShowsEachOfItsTextsWhole) {
  show_page("home");
  auto* home = static_cast<HomePage*>(window->page("home"));
  QLabel* pill = home->widgets().pill_lbl;
  QLabel* mode = home->widgets().chip_mode;
  for (const char* text : {"Соединение выключено", "Подключение…", "Соединение защищено",
                           "VPN включён · весь трафик", "Туннель активен"}) {
    pill->setText(QString::fromUtf8(text));
    // The mode chip holds a long text at the same time, so the pill is measured with its neighbour
    // taking up room too.
    mode->setText(QStringLiteral("KILL SWITCH"));
    settle();
    expect_none(cut_labels(home), "labels cut", text);
    expect_none(overlapping_siblings(home), "overlapping widgets", text);
  }
}

// The columns of the rates card stay where they are whatever width the values take.
TEST_P(WindowSizeTest, TheRatesCardColumnsStayPutAsValuesChange) {
  show_page("home");
  const HomeWidgets& w = static_cast<HomePage*>(window->page("home"))->widgets();
  // Records the left edge, relative to the window, and the width of five widgets. A column that
  // moves or changes its width alters the list.
  auto places = [&] {
    std::vector<int> xs;
    for (QWidget* v :
         {static_cast<QWidget*>(w.dl_val), static_cast<QWidget*>(w.dl_spark), static_cast<QWidget*>(w.up_val),
          static_cast<QWidget*>(w.up_spark), static_cast<QWidget*>(w.st_ping)}) {
      xs.push_back(v->mapTo(window, QPoint(0, 0)).x());
      xs.push_back(v->width());
    }
    return xs;
  };
  // Taken with the values the page opened with; every later reading has to equal this one.
  const std::vector<int> before = places();
  // Long and short texts are combined: the widest rate with a short ping, the shortest rate with
  // the longest ping, and a dash for no ping.
  const struct {
    const char* rate;
    const char* ping;
  } values[] = {{"1023.9 KB/s", "31 ms"}, {"0.0 B/s", "1999 ms"}, {"512.4 MB/s", "—"}};
  for (const auto& v : values) {
    w.dl_val->setText(QString::fromUtf8(v.rate));
    w.up_val->setText(QString::fromUtf8(v.rate));
    w.st_ping->set(QString::fromUtf8(v.ping));
    settle();
    EXPECT_EQ(places(), before) << v.rate << " / " << v.ping;
    expect_none(cut_labels(w.dl_val->window()), "labels cut", v.rate);
  }
}

// Four sizes at two scales make eight cases, and each test above runs once for each.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowSizeTest,
                         ::testing::Values(WindowCase{1000, 660, 1}, WindowCase{1040, 680, 1},
                                           WindowCase{1160, 760, 1}, WindowCase{1920, 1080, 1},
                                           WindowCase{1000, 660, 2}, WindowCase{1040, 680, 2},
                                           WindowCase{1160, 760, 2}, WindowCase{1920, 1080, 2}),
                         case_name);

}  // namespace
}  // namespace korvi::ui::testing
