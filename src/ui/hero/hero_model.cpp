#include "ui/hero/hero_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/format.h"
#include "ui/hero/hero_colors.h"

namespace korvi::ui::hero {

using app::blend;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint32_t kSpeckSeed = 7;

template <typename List>
std::string_view choose(HeroRandom& rng, const List& list) {
  return list[rng.pick(list.size())];
}

}  // namespace

// std::fmod keeps the sign of value: -30 by 360 gives -30, which is lifted to 330. A tiny negative
// r can round to exactly m in the addition, and the last line turns that into 0. m must be
// positive.
double fmod_floor(double value, double m) {
  double r = std::fmod(value, m);
  if (r < 0) r += m;
  return r >= m ? 0.0 : r;
}

// With size 16 and the centre at 0, t = 0 gives the notch at y = -5 and t = pi the tip at y = 17.
// squeeze scales x alone, so a turning heart keeps its height.
std::array<Point, 12> heart_coords(double cx, double cy, double size, double squeeze) {
  std::array<Point, 12> out{};
  for (int i = 0; i < 12; ++i) {
    const double t = kTwoPi * i / 12.0;
    const double s = std::sin(t);
    const double hx = 16.0 * s * s * s;
    const double hy = -(13.0 * std::cos(t) - 5.0 * std::cos(2 * t) - 2.0 * std::cos(3 * t) - std::cos(4 * t));
    out[static_cast<std::size_t>(i)] = {cx + hx * size / 16.0 * squeeze, cy + hy * size / 16.0};
  }
  return out;
}

HeroModel::HeroModel() {
  for (int i = 0; i < SEGMENTS; ++i) {
    const double t = static_cast<double>(i) / SEGMENTS;
    // Two gradients meet at pink: segment 18 has t = 0.25 and lies halfway from accent to pink,
    // segment 36 is where pink starts towards purple.
    auto bright = t < 0.5 ? blend(C.accent, C.pink, 2 * t) : blend(C.pink, C.purple, 2 * (t - 0.5));
    // The dim shade is taken first because the next line moves bright away.
    seg_dim_[static_cast<std::size_t>(i)] = blend(bright, C.bg, 0.55);
    seg_bright_[static_cast<std::size_t>(i)] = std::move(bright);
  }

  static constexpr std::array<int, 4> kSizes = {1, 1, 1, 2};
  static constexpr std::array<std::string_view, 5> kTones = {C.accent, C.pink, C.purple, C.pink, C.accent};
  HeroRandom rng(kSpeckSeed);
  specks_.reserve(SPECKS);
  for (int i = 0; i < SPECKS; ++i) {
    Speck s{};
    // The order of the draws is part of the speck field: adding or swapping one changes what the
    // same seed produces.
    s.x = rng.uniform(10, HERO_W - 10);
    s.y = rng.uniform(10, HERO_H - 10);
    s.size = kSizes[rng.pick(kSizes.size())];
    const std::string_view tone = choose(rng, kTones);
    s.color = blend(tone, C.bg, rng.uniform(0.45, 0.78));
    s.vy = rng.uniform(-0.35, -0.1);
    s.vx = rng.uniform(-0.08, 0.08);
    s.seq = next_seq_++;
    specks_.push_back(std::move(s));
  }
  paint_colors(C.muted2);
}

std::string_view HeroModel::state_color() const {
  switch (phase_) {
    case Phase::connected:
      return C.accent;
    case Phase::connecting:
      return C.yellow;
    case Phase::rest:
      break;
  }
  return C.muted2;
}

void HeroModel::paint_colors(std::string_view color) {
  // A fresh Look clears the flags a phase does not set, so rest drops the bright ring and the
  // progress arc. color may point into look_, which is replaced only at the end.
  Look l;
  l.phase = phase_;
  l.icon = color;
  l.label_color = color;
  switch (phase_) {
    case Phase::connected:
      l.face_fill = C.face_connected;
      l.face_outline = color;
      l.label = "ОТКЛЮЧИТЬ";
      l.highlight = blend(C.pink, C.white, 0.4);
      l.bright_ring = true;
      break;
    case Phase::connecting:
      l.face_fill = C.face_connecting;
      l.face_outline = C.border2;
      l.label = "ПОДКЛЮЧЕНИЕ";
      l.highlight = blend(C.yellow, C.white, 0.45);
      l.bright_ring = true;
      l.progress_visible = true;
      break;
    case Phase::rest:
      l.face_fill = C.surface;
      l.face_outline = C.border2;
      l.label = "ВКЛЮЧИТЬ";
      l.highlight = blend(C.accent, C.white, 0.55);
      break;
  }
  look_ = std::move(l);
}

const std::string& HeroModel::segment_color(int i) const {
  const auto at = static_cast<std::size_t>(i);
  return look_.bright_ring ? seg_bright_[at] : seg_dim_[at];
}

// The ripple starts under the face, which is drawn later with radius 62, and emerges on the fourth
// step at 64.8. The fourteenth step takes it to 96.8, where paint_frame removes it.
void HeroModel::spawn_ripple() {
  ripples_.push_back({RIPPLE_START_R});
}

void HeroModel::celebrate(int count, double power, int hearts, std::uint64_t now_ms) {
  static constexpr std::array<int, 5> kSizes = {2, 2, 3, 3, 4};
  // The modulo brings the 64-bit clock into the seed's range; the same now_ms and arguments repeat
  // the same burst.
  HeroRandom rng(static_cast<std::uint32_t>(now_ms % 99991));
  for (int i = 0; i < count; ++i) {
    const double direction = rng.uniform(0, kTwoPi);
    const double speed = rng.uniform(0.45 * power, power);
    Spark s{};
    s.size = kSizes[rng.pick(kSizes.size())];
    s.color = choose(rng, BURST_COLORS);
    s.x = CX;
    s.y = CY;
    s.vx = std::cos(direction) * speed;
    s.vy = std::sin(direction) * speed - 0.8;  // a slight upward kick
    s.life = 1.0;
    s.seq = next_seq_++;
    sparks_.push_back(std::move(s));
  }
  spawn_ripple();
  if (hearts > 0) spawn_hearts(hearts, now_ms);
}

void HeroModel::spawn_hearts(int count, std::uint64_t now_ms) {
  HeroRandom rng(static_cast<std::uint32_t>(now_ms % 100003));
  for (int i = 0; i < count; ++i) {
    Heart h{};
    h.size = rng.uniform(7.0, 13.5);
    h.color = choose(rng, HEART_COLORS);
    h.x = rng.uniform(10, HERO_W - 10);
    h.y = rng.uniform(-110, -10);  // above the top edge
    h.vy = rng.uniform(0.9, 1.9);
    h.phase = rng.uniform(0, kTwoPi);
    h.spin = rng.uniform(0.04, 0.1);
    h.sway = rng.uniform(0.4, 1.6);
    h.squeeze = 1.0;
    h.seq = next_seq_++;
    hearts_.push_back(std::move(h));
  }
}

FrameResult HeroModel::animate(bool visible) {
  FrameResult r;
  frame_ = (frame_ + 1) % 1000;
  if (visible) {
    const int speed = phase_ == Phase::connecting ? 8 : phase_ == Phase::connected ? 4 : 2;
    angle_ = (angle_ + speed) % 360;
    paint_frame();
    r.painted = true;
  }
  r.pill_dot_pink = phase_ == Phase::connected && frame_ % 40 == 0;
  return r;
}

void HeroModel::paint_frame() {
  if (phase_ == Phase::connecting) {
    // At frame 50 the start is 90 - 120 = -30, wrapped to 330, and the extent is 350.
    progress_ = {fmod_floor(90.0 - 2.4 * frame_, 360.0), fmod_floor(7.0 * frame_, 360.0)};
  }
  for (auto& s : specks_) {
    s.y += s.vy;
    s.x += s.vx;
    // Specks are drawn with a radius of 1 or 2, so the 4 px margin hides the jump to the other
    // side. vy is negative, so the bottom edge needs no check.
    if (s.y < -4) s.y = HERO_H + 4;
    if (s.x < -4) {
      s.x = HERO_W + 4;
    } else if (s.x > HERO_W + 4) {
      s.x = -4;
    }
  }
  for (auto& r : ripples_) r.radius += 3.2;
  std::erase_if(ripples_, [](const Ripple& r) { return r.radius > RIPPLE_END_R; });

  for (auto& s : sparks_) {
    s.x += s.vx;
    s.y += s.vy;
    s.vy += 0.055;  // gravity
    s.vx *= 0.985;  // drag
    // Starting from 1.0, a spark survives 47 steps and is removed on the 48th.
    s.life -= 0.021;
  }
  std::erase_if(sparks_, [](const Spark& s) { return s.life <= 0; });

  for (auto& h : hearts_) {
    h.phase += h.spin;
    h.y += h.vy;
    h.x += std::sin(h.phase) * h.sway * 0.35;
    // Turning about its vertical axis while it falls.
    h.squeeze = 0.62 + 0.38 * std::fabs(std::cos(h.phase));
  }
  std::erase_if(hearts_, [](const Heart& h) { return h.y > HERO_H + 18; });
}

std::string HeroModel::ripple_outline(const Ripple& r) const {
  return blend(state_color(), C.bg, (r.radius - RIPPLE_START_R) / (RIPPLE_END_R - RIPPLE_START_R));
}

double HeroModel::spark_radius(const Spark& s) {
  // A size 4 spark shrinks from 5.4 at life 1 to 1.8 at life 0.1; the floor of 1 keeps small ones
  // visible.
  return std::max(1.0, s.size * (0.35 + s.life));
}

std::string HeroModel::spark_fill(const Spark& s) {
  return blend(s.color, C.bg, std::min(1.0, 1.0 - s.life));
}

std::vector<DrawItem> HeroModel::draw_list() const {
  struct Low {
    std::uint64_t seq;
    DrawItem item;
  };
  std::vector<Low> low;
  low.reserve(specks_.size() + sparks_.size() + hearts_.size());
  for (std::size_t i = 0; i < specks_.size(); ++i) low.push_back({specks_[i].seq, {Layer::speck, i}});
  for (std::size_t i = 0; i < sparks_.size(); ++i) low.push_back({sparks_[i].seq, {Layer::spark, i}});
  for (std::size_t i = 0; i < hearts_.size(); ++i) low.push_back({hearts_[i].seq, {Layer::heart, i}});
  // seq values are unique, so the unstable sort has one possible result. The specks took 0 to 19
  // in the constructor and therefore end up above the sparks and hearts.
  std::sort(low.begin(), low.end(), [](const Low& a, const Low& b) { return a.seq > b.seq; });

  std::vector<DrawItem> out;
  out.reserve(low.size() + ripples_.size() + 8);
  out.push_back({Layer::glow});
  for (const auto& l : low) out.push_back(l.item);
  out.push_back({Layer::segments});
  out.push_back({Layer::highlight});
  out.push_back({Layer::dash});
  if (look_.progress_visible) out.push_back({Layer::progress});
  for (std::size_t i = 0; i < ripples_.size(); ++i) out.push_back({Layer::ripple, i});
  out.push_back({Layer::face});
  out.push_back({Layer::icon});
  out.push_back({Layer::label});
  return out;
}

}  // namespace korvi::ui::hero
