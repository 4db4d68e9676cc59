/*
 * Pins the numbers behind the hero animation: heart outlines, specks, ripples, sparks, falling
 * hearts, ring angles and the colours of each phase. The usual path is to set a phase or start a
 * burst, call animate() once per frame and read the state back. With true the model moves; with
 * false it only counts frames and keeps the pill dot rule going. Looks and segment colours are
 * read after paint_colors(state_color()), which follows set_phase().
 */
#include "ui/hero/hero_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/hero/hero_glow.h"

namespace korvi::ui::hero {
namespace {

TEST(HeartCoords, NotchTipAndWidth) {
  const double size = 16.0;
  // The order of the points matters too: index 0 is the notch and index 6 the tip, with y growing
  // downwards.
  auto pts = heart_coords(100, 50, size);
  EXPECT_NEAR(pts[0].x, 100, 1e-9);
  EXPECT_NEAR(pts[0].y, 50 - 5, 1e-9);  // notch at the top
  EXPECT_NEAR(pts[6].x, 100, 1e-9);
  EXPECT_NEAR(pts[6].y, 50 + 17, 1e-9);  // tip at the bottom
  double lo = 1e9, hi = -1e9;
  for (auto p : pts) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
  EXPECT_NEAR(lo, 100 - 16, 1e-9);
  EXPECT_NEAR(hi, 100 + 16, 1e-9);

  // Squeeze narrows only across.
  auto narrow = heart_coords(100, 50, size, 0.5);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(narrow[i].x - 100, (pts[i].x - 100) * 0.5, 1e-9);
    EXPECT_NEAR(narrow[i].y, pts[i].y, 1e-9);
  }
}

// Two models built separately must agree to the last bit, so the starting field cannot depend on
// the clock.
TEST(HeroModel, SpeckFieldIsTheSameAtEveryStartAndInRange) {
  HeroModel a, b;
  ASSERT_EQ(a.specks().size(), 20u);
  for (std::size_t i = 0; i < a.specks().size(); ++i) {
    const auto& s = a.specks()[i];
    EXPECT_EQ(s.x, b.specks()[i].x);
    EXPECT_EQ(s.y, b.specks()[i].y);
    EXPECT_EQ(s.color, b.specks()[i].color);
    EXPECT_EQ(s.vx, b.specks()[i].vx);
    EXPECT_GE(s.x, 10);
    EXPECT_LE(s.x, HERO_W - 10);
    EXPECT_GE(s.y, 10);
    EXPECT_LE(s.y, HERO_H - 10);
    EXPECT_TRUE(s.size == 1 || s.size == 2);
    EXPECT_GE(s.vy, -0.35);
    EXPECT_LE(s.vy, -0.1);
    EXPECT_LE(std::fabs(s.vx), 0.08);
  }
}

TEST(HeroModel, SpecksWrapAtTheEdges) {
  HeroModel m;
  std::vector<double> prev_y;
  for (const auto& s : m.specks()) prev_y.push_back(s.y);
  int wrapped = 0;
  for (int f = 0; f < 4000; ++f) {
    m.animate(true);
    for (std::size_t i = 0; i < m.specks().size(); ++i) {
      const auto& s = m.specks()[i];
      ASSERT_GE(s.y, -4.0);
      ASSERT_LE(s.y, HERO_H + 4.0);
      // A sideways step is at most 0.08, so x may pass the 4 px margin by that much before it is
      // wrapped.
      ASSERT_GE(s.x, -4.0 - 0.08);
      ASSERT_LE(s.x, HERO_W + 4.0 + 0.08);
      // vy is negative for these specks, so y can grow only through a wrap.
      if (s.y > prev_y[i]) {
        // A speck that rose past the top re-enters at the bottom.
        EXPECT_NEAR(s.y, HERO_H + 4.0, 1e-9);
        ++wrapped;
      }
      prev_y[i] = s.y;
    }
  }
  EXPECT_GT(wrapped, 20);  // every speck rises through the canvas more than once in 4000 frames
}

TEST(HeroModel, RippleLivesThirteenFramesAndFades) {
  HeroModel m;
  m.spawn_ripple();
  int frames = 0;
  while (!m.ripples().empty()) {
    m.animate(true);
    ++frames;
    if (!m.ripples().empty() && frames == 1) {
      EXPECT_NEAR(m.ripples()[0].radius, 55.2, 1e-9);
    }
  }
  EXPECT_EQ(frames, 14);  // alive after 13 frames, gone at the 14th
  HeroModel r;
  r.spawn_ripple();
  EXPECT_EQ(r.ripple_outline(r.ripples()[0]), "#6C6C79");  // the state colour at rest, unfaded
  // The outline follows the phase at the time of the call, not the one the ripple was spawned in,
  // and needs no paint_colors() before it.
  r.set_phase(Phase::connecting);
  EXPECT_EQ(r.ripple_outline(r.ripples()[0]), "#A78BFA");
  r.set_phase(Phase::connected);
  EXPECT_EQ(r.ripple_outline(Ripple{96.0}), "#000000");  // blended all the way into the background
}

TEST(HeroModel, SparkFollowsGravityAndDragAndDiesAfter48Frames) {
  HeroModel m;
  m.celebrate(1, 5.4, 0, 12345);
  ASSERT_EQ(m.sparks().size(), 1u);
  Spark s = m.sparks()[0];
  EXPECT_EQ(s.x, CX);
  EXPECT_EQ(s.y, CY);
  EXPECT_EQ(s.life, 1.0);
  // Adding 0.8 takes out the upward push a new spark gets on top of its random direction. What
  // remains is 0.45 to 1 times the given speed, here 2.43 to 5.4.
  const double speed = std::hypot(s.vx, s.vy + 0.8);
  EXPECT_GE(speed, 0.45 * 5.4 - 1e-9);
  EXPECT_LE(speed, 5.4 + 1e-9);

  double x = s.x, y = s.y, vx = s.vx, vy = s.vy;
  int frames = 0;
  while (!m.sparks().empty()) {
    m.animate(true);
    ++frames;
    // The order counts: the position moves with the old velocity, then gravity acts on vy and drag
    // on vx alone. With gravity first, y would be off by 0.055 after one frame.
    x += vx;
    y += vy;
    vy += 0.055;
    vx *= 0.985;
    if (!m.sparks().empty()) {
      const Spark& now = m.sparks()[0];
      ASSERT_NEAR(now.x, x, 1e-9);
      ASSERT_NEAR(now.y, y, 1e-9);
      ASSERT_NEAR(now.vy, vy, 1e-9);
    }
  }
  // Life drops by 0.021 a frame: 1 - 47 * 0.021 = 0.013 is still alive, and the 48th step takes it
  // below zero.
  EXPECT_EQ(frames, 48);
  Spark fading{0, 0, 0, 0, 4, 0.25, "#FF2D55", 0};
  EXPECT_DOUBLE_EQ(HeroModel::spark_radius(fading), 2.4);
  // A life of 0.25 keeps a quarter of each channel, rounded down: 255 gives 63 (3F), 45 gives 11
  // (0B), 85 gives 21 (15).
  EXPECT_EQ(HeroModel::spark_fill(fading), "#3F0B15");  // 75 % of the way to the background
  EXPECT_DOUBLE_EQ(HeroModel::spark_radius(Spark{0, 0, 0, 0, 2, 0.01, "#FF2D55", 0}), 1.0);
}

TEST(HeroModel, HeartsFallThroughInSixToSixteenSeconds) {
  int shortest = 1 << 30, longest = 0, count = 0;
  for (std::uint64_t seed : {1ull, 777ull, 99999ull, 123456789ull}) {
    HeroModel m;
    m.spawn_hearts(28, seed);
    // Holds the frame in which each heart disappeared, with 0 for one still falling. The key is
    // seq because positions in hearts() shift when a heart is removed.
    std::map<std::uint64_t, int> born;
    for (const auto& h : m.hearts()) {
      born[h.seq] = 0;
      EXPECT_GE(h.size, 7.0);
      EXPECT_LE(h.size, 13.5);
      // Hearts start 10 to 110 px above the canvas, which spreads out their arrival.
      EXPECT_LE(h.y, -10);
      EXPECT_GE(h.y, -110);
    }
    // The limit of 600 frames ends the loop even if a heart never leaves; the check after it then
    // fails.
    for (int f = 1; f <= 600 && !m.hearts().empty(); ++f) {
      m.animate(true);
      for (auto& [seq, _] : born) {
        const bool alive =
            std::any_of(m.hearts().begin(), m.hearts().end(), [&](const Heart& h) { return h.seq == seq; });
        if (!alive && born[seq] == 0) {
          born[seq] = f;
          shortest = std::min(shortest, f);
          longest = std::max(longest, f);
          ++count;
        }
      }
    }
    EXPECT_TRUE(m.hearts().empty());
  }
  EXPECT_EQ(count, 4 * 28);
  // The bounds are in frames: at 30 frames a second, 170 is about 5.7 seconds and 480 is 16.
  EXPECT_GE(shortest, 170);
  EXPECT_LE(longest, 480);
}

TEST(HeroModel, HeartTurnsWhileFalling) {
  HeroModel m;
  m.spawn_hearts(1, 42);
  const Heart start = m.hearts()[0];
  m.animate(true);
  const Heart& h = m.hearts()[0];
  EXPECT_NEAR(h.phase, start.phase + start.spin, 1e-12);
  EXPECT_NEAR(h.y, start.y + start.vy, 1e-12);
  // The sine takes the phase already advanced in this frame, so the model has to add spin before
  // it moves x.
  EXPECT_NEAR(h.x, start.x + std::sin(h.phase) * start.sway * 0.35, 1e-12);
  // The width swings between 0.62 and 1, so a turning heart never becomes a line or flips over.
  EXPECT_NEAR(h.squeeze, 0.62 + 0.38 * std::fabs(std::cos(h.phase)), 1e-12);
}

TEST(HeroModel, CelebrationsOfTwoOccasionsDiffer) {
  HeroModel a, b, again;
  a.celebrate(CONNECTED_BURST, 1'700'000'000'000ull);
  b.celebrate(CONNECTED_BURST, 1'700'000'000'777ull);
  again.celebrate(CONNECTED_BURST, 1'700'000'000'000ull);
  ASSERT_EQ(a.sparks().size(), 34u);
  EXPECT_EQ(a.hearts().size(), 18u);
  EXPECT_EQ(a.ripples().size(), 1u);
  bool differ = false;
  for (std::size_t i = 0; i < a.sparks().size(); ++i) {
    differ = differ || a.sparks()[i].vx != b.sparks()[i].vx;
    EXPECT_EQ(a.sparks()[i].vx, again.sparks()[i].vx);  // the clock is the only seed
  }
  EXPECT_TRUE(differ);
  EXPECT_NE(a.hearts()[0].x, b.hearts()[0].x);

  HeroModel farewell;
  farewell.celebrate(FAREWELL_BURST, 5);
  EXPECT_EQ(farewell.sparks().size(), 52u);
  EXPECT_EQ(farewell.hearts().size(), 28u);
  HeroModel bye;
  bye.celebrate(DISCONNECT_BURST, 5);
  EXPECT_EQ(bye.sparks().size(), 22u);
  EXPECT_EQ(bye.hearts().size(), 24u);
}

TEST(HeroModel, ProgressArcPerFrameWhileConnecting) {
  struct Case {
    int frame;
    double start, extent;
  };
  // Each frame takes 2.4 degrees off the start and adds 7 to the extent, both modulo 360. Frame
  // 52: 90 - 124.8 = -34.8, which is 325.2, and 52 * 7 = 364, which is 4.
  for (auto c : {Case{1, 87.6, 7}, Case{38, 358.8, 266}, Case{52, 325.2, 4}, Case{150, 90, 330}}) {
    HeroModel m;
    m.set_phase(Phase::connecting);
    m.paint_colors(m.state_color());
    for (int f = 0; f < c.frame; ++f) m.animate(true);
    EXPECT_NEAR(m.progress().start, c.start, 1e-9) << c.frame;
    EXPECT_NEAR(m.progress().extent, c.extent, 1e-9) << c.frame;
  }
  HeroModel rest;
  for (int f = 0; f < 10; ++f) rest.animate(true);
  EXPECT_EQ(rest.progress().extent, 0.0);
  EXPECT_EQ(rest.progress().start, 90.0);
}

TEST(HeroModel, TurningSpeedPerPhaseAndRingArcs) {
  for (auto [phase, speed] : {std::pair{Phase::rest, 2}, {Phase::connecting, 8}, {Phase::connected, 4}}) {
    HeroModel m;
    m.set_phase(phase);
    for (int f = 0; f < 100; ++f) m.animate(true);
    // After 100 frames the angles are 200, 800 % 360 = 80 and 400 % 360 = 40; the highlight runs
    // 1.25 times as far, to 250, 100 and 50.
    EXPECT_EQ(m.angle(), (100 * speed) % 360);
    EXPECT_EQ(m.dash().start, -m.angle());
    EXPECT_NEAR(m.highlight().start, std::fmod(1.25 * m.angle(), 360.0), 1e-9);
  }
  // Each segment has a slot of 5 degrees and starts half a degree into it: 71 * 5 + 0.5 = 355.5.
  // Drawing 4 degrees leaves a gap of one between neighbours.
  EXPECT_EQ(HeroModel::segment(71).start, 355.5);
  EXPECT_EQ(HeroModel::segment(71).extent, 4.0);
}

TEST(HeroModel, NothingMovesWhileHiddenAndABurstWaits) {
  HeroModel m;
  m.set_phase(Phase::connected);
  const auto specks = m.specks();
  const int angle = m.angle();
  int pink = 0;
  for (int f = 0; f < 30; ++f) {
    if (m.animate(false).painted) FAIL() << "painted while hidden";
  }
  m.celebrate(CONNECTED_BURST, 99);
  for (int f = 0; f < 200; ++f) pink += m.animate(false).pill_dot_pink;
  EXPECT_EQ(m.frame(), 230);
  EXPECT_EQ(m.angle(), angle);
  EXPECT_EQ(pink, 5);  // the dot rule keeps counting frames while hidden
  for (std::size_t i = 0; i < specks.size(); ++i) EXPECT_EQ(m.specks()[i].y, specks[i].y);
  // A burst started while hidden keeps its first state, so it plays from the beginning once the
  // window shows.
  ASSERT_EQ(m.sparks().size(), 34u);
  for (const auto& s : m.sparks()) {
    EXPECT_EQ(s.x, CX);
    EXPECT_EQ(s.life, 1.0);
  }
  EXPECT_EQ(m.ripples()[0].radius, RIPPLE_START_R);

  EXPECT_TRUE(m.animate(true).painted);
  // The first visible frame takes a single step and does not catch up on the 200 hidden ones: life
  // loses 0.021 and the angle gains the 4 degrees of the connected phase.
  EXPECT_NEAR(m.sparks()[0].life, 0.979, 1e-12);
  EXPECT_EQ(m.angle(), angle + 4);
}

TEST(HeroModel, PillDotTurnsPinkWithin40FramesOnlyWhileConnected) {
  HeroModel m;
  for (int f = 0; f < 80; ++f) EXPECT_FALSE(m.animate(true).pill_dot_pink);
  m.set_phase(Phase::connected);
  int first = 0;
  // The frame counter already stands at 80 here, so the dot must show in the 40 frames that
  // follow, not just in the first 40 of a new model.
  for (int f = 1; f <= 40 && !first; ++f) {
    if (m.animate(true).pill_dot_pink) first = f;
  }
  EXPECT_GT(first, 0);
}

TEST(HeroModel, LooksPerPhase) {
  struct Case {
    Phase phase;
    const char* color;
    const char* face_fill;
    const char* outline;
    const char* label;
    const char* highlight;
    bool progress, bright;
  };
  // Sample for the highlight column: #CEBFFC is #A78BFA moved 45 % towards white, so 167 becomes
  // 206 (CE).
  for (auto c :
       {Case{Phase::rest, "#6C6C79", "#121216", "#33333D", "ВКЛЮЧИТЬ", "#FFA0B2", false, false},
        Case{Phase::connecting, "#A78BFA", "#2A1A08", "#33333D", "ПОДКЛЮЧЕНИЕ", "#CEBFFC", true, true},
        Case{Phase::connected, "#FF2D55", "#2A0A12", "#FF2D55", "ОТКЛЮЧИТЬ", "#FFA6C4", false, true}}) {
    HeroModel m;
    m.set_phase(c.phase);
    EXPECT_EQ(m.state_color(), c.color);
    m.paint_colors(m.state_color());
    const Look& l = m.look();
    EXPECT_EQ(l.face_fill, c.face_fill) << c.label;
    EXPECT_EQ(l.face_outline, c.outline) << c.label;
    EXPECT_EQ(l.label, c.label);
    EXPECT_EQ(l.label_color, c.color);
    EXPECT_EQ(l.icon, c.color);
    EXPECT_EQ(l.highlight, c.highlight) << c.label;
    EXPECT_EQ(l.progress_visible, c.progress);
    // The dim colour keeps 45 % of each accent channel: 255 gives 114 (72), 45 gives 20 (14), 85
    // gives 38 (26).
    EXPECT_EQ(m.segment_color(0), c.bright ? "#FF2D55" : "#721426");
  }
  HeroModel m;
  // The ring runs from accent at three o'clock through pink at nine towards purple.
  EXPECT_EQ(m.seg_bright()[36], "#FF6B9D");
  EXPECT_EQ(m.seg_dim()[36], "#723046");  // dimmed 55 % towards the background
}

}  // namespace
}  // namespace korvi::ui::hero
