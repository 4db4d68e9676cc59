/*
 * Checks the power control and its animations: clicks and their ripples, the blinking pill dot,
 * and the bursts on connecting and closing. Clicks go through real mouse events, while connection
 * events come from the fixture. The animation is then read from the canvas's model, not from
 * pixels.
 */
#include <gtest/gtest.h>

#include "home_fixture.h"

namespace korvi::ui::testing {
namespace {

using Power = HomeTest;

TEST_F(Power, ClickFarFromTheButtonToggles) {
  // A corner of the canvas, to show that the clickable area reaches well beyond the button.
  QTest::mouseClick(w().power_canvas, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(engine.calls.back(), "toggle");
  EXPECT_EQ(model().ripples().size(), 1u);
  EXPECT_EQ(model().ripple_outline(model().ripples()[0]), "#6C6C79");
}

TEST_F(Power, ClickWhileConnectingShowsAYellowRippleAndChangesNothingElse) {
  set_nodes({node("Норвегия")});
  start_connecting();
  const QString title = w().title_lbl->text(), sub = w().sub_lbl->text(), pill = w().pill_lbl->text();
  QTest::mouseClick(w().power_canvas, Qt::LeftButton, {}, QPoint(300, 165));
  ASSERT_EQ(model().ripples().size(), 1u);
  EXPECT_EQ(model().ripple_outline(model().ripples()[0]), "#A78BFA");
  EXPECT_EQ(w().title_lbl->text(), title);
  EXPECT_EQ(w().sub_lbl->text(), sub);
  EXPECT_EQ(w().pill_lbl->text(), pill);
  EXPECT_EQ(model().look().label, "ПОДКЛЮЧЕНИЕ");
}

TEST_F(Power, PillDotTurnsPinkWithin40FramesOfConnecting) {
  set_nodes({node("Швеция")});
  start_connecting();
  connected();
  EXPECT_EQ(colour_key(w().pill_dot), "accent");
  // 40 frames of 33 ms are 1320 ms, and one more frame leaves room for the timer's phase. Only the
  // dot blinks; the label keeps its colour.
  advance(40 * 33 + 33);
  EXPECT_EQ(colour_key(w().pill_dot), "pink");
  EXPECT_EQ(colour_key(w().pill_lbl), "accent");
}

TEST_F(Power, HiddenPageFreezesTheHeroAndTheBurstWaits) {
  set_nodes({node("Дания")});
  window->switch_page("servers");
  // Taken after the page is hidden, so a frame drawn before the switch can't spoil the comparison.
  const int angle = model().angle();
  start_connecting();
  connected();  // the connection burst starts while the page is hidden
  advance(2000);
  EXPECT_EQ(model().angle(), angle);
  ASSERT_EQ(model().sparks().size(), 34u);
  EXPECT_EQ(model().sparks()[0].life, 1.0);
  window->switch_page("home");
  advance(100);
  EXPECT_NE(model().angle(), angle);
  EXPECT_LT(model().sparks()[0].life, 1.0);
}

TEST_F(Power, CloseStartsTheFarewellBurst) {
  window->close();
  // The model can still be read here, so closing does not destroy the window at once.
  EXPECT_EQ(model().sparks().size(), 52u);
  EXPECT_EQ(model().hearts().size(), 28u);
  advance(100);  // it plays during the pause before the fade-out
  EXPECT_LT(model().sparks()[0].life, 1.0);
}

}  // namespace
}  // namespace korvi::ui::testing
