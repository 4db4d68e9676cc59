#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <vector>

#include "app/format.h"
#include "ui/harness/qt_printers.h"
#include "ui/shell/gradient_strip.h"
#include "ui/shell/set_widget.h"
#include "ui/style/palette.h"
#include "ui/widgets/info_tile.h"
#include "ui/widgets/label_style.h"
#include "ui/widgets/sparkline.h"
#include "ui/widgets/stat_chip.h"
#include "ui/widgets/thin_progress_bar.h"
#include "ui/widgets/toggle_switch.h"

namespace korvi::ui {

using app::blend, app::latency_color;
namespace {

TEST(Palette, KeysTheEngineNamesResolveToTheirRoles) {
  const struct {
    std::optional<long long> ms;
    std::string_view role;
  } cases[] = {
      {std::nullopt, P.muted}, {79, P.pink}, {80, P.progress_violet}, {159, P.progress_violet}, {160, P.red}};
  for (const auto& c : cases) {
    auto key = latency_color(c.ms);
    ASSERT_TRUE(P.by_key(key)) << key;
    EXPECT_EQ(*P.by_key(key), c.role) << key;
    EXPECT_EQ(resolve_color(key), col(c.role));
  }
  EXPECT_EQ(blend(P.accent, "#FFFFFF", 0.55), "#FFA0B2");
  EXPECT_FALSE(P.by_key("mono"));  // a family, not a colour
  EXPECT_EQ(resolve_color("#C084FC"), col(P.purple));
  EXPECT_EQ(resolve_color("no-such-role"), col(P.text));
}

TEST(Palette, EveryToneTakesItsRole) {
  const struct {
    app::Tone tone;
    std::string_view role;
  } cases[] = {{app::Tone::plain, P.text},
               {app::Tone::success, P.success_pink},
               {app::Tone::progress, P.progress_violet},
               {app::Tone::warning, P.progress_violet},
               {app::Tone::error, P.red},
               {app::Tone::accent, P.accent},
               {app::Tone::muted, P.muted},
               {app::Tone::faint, P.muted2},
               {app::Tone::hidden, P.card}};
  for (const auto& c : cases) EXPECT_EQ(tone_color(c.tone), col(c.role)) << static_cast<int>(c.tone);
}

TEST(Palette, StripRunsFromAccentThroughPinkToPurple) {
  EXPECT_EQ(GradientStrip::segment_color(0), col(P.accent));
  EXPECT_EQ(GradientStrip::segment_color(71), col(P.purple));
  // t = 35/71 is still below 0.5: the first half, almost at pink.
  EXPECT_EQ(GradientStrip::segment_color(35), col(blend(P.accent, P.pink, 70.0 / 71)));
  // 36/71 is about 0.507, just into the second half, so the share of purple is only about 0.014.
  EXPECT_EQ(GradientStrip::segment_color(36), col(blend(P.pink, P.purple, 2 * (36.0 / 71 - 0.5))));
}

// Sixty values span the full width in 59 steps of about 4.24 pixels. The all-zero series comes
// first because it has no peak to scale by and must still rest on the baseline at 46 - 3 = 43.
TEST(Sparkline, ZerosLieThreePixelsAboveTheBottomAndThePeakThreeBelowTheTop) {
  Sparkline line(nullptr, 250, 46, P.accent);
  line.resize(250, 46);
  std::vector<double> values(60, 0.0);
  line.update_values(values);
  ASSERT_EQ(line.line_points().size(), 60);
  for (const QPointF& p : line.line_points()) EXPECT_DOUBLE_EQ(p.y(), 43.0);
  EXPECT_DOUBLE_EQ(line.line_points().front().x(), 0.0);
  EXPECT_DOUBLE_EQ(line.line_points().back().x(), 250.0);
  // Two more than the line: the bottom corners at either end, which shift every line point up by
  // one index.
  ASSERT_EQ(line.area_points().size(), 62);
  EXPECT_EQ(line.area_points().front(), QPointF(0, 46));
  EXPECT_EQ(line.area_points().back(), QPointF(250, 46));

  // The largest value sets the scale, so 10000 reaches the top margin while its neighbours stay at
  // 43.
  values[30] = 10000;
  line.update_values(values);
  EXPECT_DOUBLE_EQ(line.line_points()[30].y(), 3.0);
  EXPECT_DOUBLE_EQ(line.line_points()[29].y(), 43.0);
  EXPECT_DOUBLE_EQ(line.line_points()[30].x(), 30 * 250.0 / 59);
  // The area is the line closed along the bottom, with the line's points in between.
  EXPECT_EQ(line.area_points()[31], line.line_points()[30]);
  EXPECT_EQ(line.area_color(), col(blend(P.accent, P.card, 0.85)));

  // No values draw one point, a zero.
  line.update_values({});
  ASSERT_EQ(line.line_points().size(), 1);
  EXPECT_EQ(line.line_points()[0], QPointF(0, 43));
}

// The chip compares a new text with the last one it was given, not with what the label shows.
// Writing to the label directly makes that visible: a repeated text leaves the foreign "x" in
// place.
TEST(StatChip, SameTextChangesOnlyTheColourAndNothingWithoutOne) {
  StatChip chip(nullptr, QStringLiteral("ПИНГ"));
  EXPECT_EQ(chip.text(), QStringLiteral("—"));
  chip.set(QStringLiteral("42 ms"), "pink");
  EXPECT_EQ(chip.value_label()->text(), QStringLiteral("42 ms"));
  EXPECT_EQ(text_color(chip.value_label()), col(P.pink));

  // Somebody else changed the label meanwhile: the same text without a colour leaves it alone.
  chip.value_label()->setText(QStringLiteral("x"));
  chip.set(QStringLiteral("42 ms"));
  EXPECT_EQ(chip.value_label()->text(), QStringLiteral("x"));
  EXPECT_EQ(text_color(chip.value_label()), col(P.pink));

  chip.value_label()->setText(QStringLiteral("42 ms"));
  // The text is unchanged, but a colour that is passed still has to be applied.
  chip.set(QStringLiteral("42 ms"), "red");
  EXPECT_EQ(text_color(chip.value_label()), col(P.red));
  chip.set(QStringLiteral("7 ms"));  // new text, no colour: the colour stays
  EXPECT_EQ(chip.value_label()->text(), QStringLiteral("7 ms"));
  EXPECT_EQ(text_color(chip.value_label()), col(P.red));
}

TEST(InfoTile, RemembersItsTextLikeTheChip) {
  InfoTile tile(nullptr, QStringLiteral("ПИНГ"));
  tile.set(QStringLiteral("12 ms"), "#C084FC");
  EXPECT_EQ(tile.text(), QStringLiteral("12 ms"));
  EXPECT_EQ(text_color(tile.value_label()), col(P.purple));
  tile.set(QStringLiteral("12 ms"), std::string_view{});  // an empty colour counts as none
  EXPECT_EQ(text_color(tile.value_label()), col(P.purple));
}

TEST(SetWidget, AppliesWhatTheWidgetUnderstandsAndSkipsOneThatIsGone) {
  auto* label = new QLabel;
  set_widget(label, {.text = QStringLiteral("ЗАЩИЩЕНО"),
                     .text_color = tone_color(app::Tone::success),
                     .fill = col(P.card)});
  EXPECT_EQ(label->text(), QStringLiteral("ЗАЩИЩЕНО"));
  EXPECT_EQ(text_color(label), col(P.success_pink));

  ThinProgressBar bar(nullptr, 5, col(P.accent), col(P.surface2));
  set_widget(&bar, {.fill = tone_color(app::Tone::progress), .value = 1.7});
  EXPECT_EQ(bar.fill(), col(P.progress_violet));
  EXPECT_DOUBLE_EQ(bar.value(), 1.0);

  ToggleSwitch toggle;
  set_widget(&toggle, {.enabled = false, .checked = true});
  EXPECT_TRUE(toggle.checked());
  EXPECT_FALSE(toggle.isEnabled());

  // A result posted for a widget torn down meanwhile is dropped.
  QPointer<QLabel> gone = label;
  delete label;
  set_widget(gone, {.text = QStringLiteral("поздно")});
  EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace korvi::ui
