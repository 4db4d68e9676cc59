#pragma once
// The power control as plain data: the items on the hero canvas and the arithmetic that moves them.
// No toolkit here; the painter draws whatever this holds, in the order draw_list() gives.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::ui::hero {

inline constexpr int HERO_W = 560;
inline constexpr int HERO_H = 300;
// The control sits 20 px right of and 15 px below the canvas centre.
inline constexpr double CX = 300.0;
inline constexpr double CY = 165.0;
inline constexpr int SEGMENTS = 72;
inline constexpr int SPECKS = 20;

inline constexpr double RING_R = 92.0;
inline constexpr double DASH_R = 76.0;
inline constexpr double FACE_R = 62.0;
inline constexpr double ICON_R = 25.0;
inline constexpr double RIPPLE_START_R = 52.0;
inline constexpr double RIPPLE_END_R = 96.0;

// The three celebrations.
struct Occasion {
  int sparks;
  double power;
  int hearts;
};
inline constexpr Occasion CONNECTED_BURST{34, 5.4, 18};
inline constexpr Occasion DISCONNECT_BURST{22, 3.8, 24};
inline constexpr Occasion FAREWELL_BURST{52, 7.2, 28};

enum class Phase { rest, connecting, connected };

struct Point {
  double x;
  double y;
};
// The 12 corners of a heart outline (parametric heart, y downward): point 0 is the notch at the
// top, point 6 the tip; 2 × size × squeeze wide.
std::array<Point, 12> heart_coords(double cx, double cy, double size, double squeeze = 1.0);

// Floored modulo: always in [0, m).
double fmod_floor(double value, double m);

// seq orders the items that sit directly above the glow: each new one goes below the older ones.
struct Speck {
  double x, y;
  int size;
  std::string color;
  double vy, vx;
  std::uint64_t seq;
};
struct Ripple {
  double radius;
};
struct Spark {
  double x, y, vx, vy;
  int size;
  double life;
  std::string color;
  std::uint64_t seq;
};
struct Heart {
  double x, y, size;
  std::string color;
  double vy, phase, spin, sway;
  double squeeze;
  std::uint64_t seq;
};

struct Arc {
  double start;
  double extent;
};

// What the last painting of the colours decided.
struct Look {
  Phase phase = Phase::rest;
  std::string face_fill;
  std::string face_outline;
  std::string icon;  // arc and line
  std::string label;
  std::string label_color;
  std::string highlight;
  bool progress_visible = false;
  bool bright_ring = false;
};

struct FrameResult {
  bool painted = false;        // the canvas needs a repaint
  bool pill_dot_pink = false;  // connected and on a 40th frame
};

enum class Layer {
  glow,
  speck,
  spark,
  heart,
  segments,
  highlight,
  dash,
  progress,
  ripple,
  face,
  icon,
  label
};
struct DrawItem {
  Layer layer;
  std::size_t index = 0;  // into specks(), sparks(), hearts() or ripples()
};

// Uniform draws from a seeded generator; the same seed gives the same sequence everywhere
// (std::mt19937's output is fixed by the standard, unlike the library's distributions).
class HeroRandom {
 public:
  explicit HeroRandom(std::uint32_t seed) : gen_(seed) {}
  double uniform(double a, double b) { return a + (b - a) * (static_cast<double>(gen_()) / 4294967296.0); }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(gen_() % n); }

 private:
  std::mt19937 gen_;
};

class HeroModel {
 public:
  // The build: ring colours, the speck field from the fixed seed, the look at rest.
  HeroModel();

  // The connection flags as the frame loop and the state colour read them.
  void set_phase(Phase phase) { phase_ = phase; }
  Phase phase() const { return phase_; }
  // accent when connected, yellow when connecting, muted2 otherwise.
  std::string_view state_color() const;
  // Applies the look of the current phase; color is for the icon, the label and (connected) the outline.
  void paint_colors(std::string_view color);
  const Look& look() const { return look_; }

  void spawn_ripple();
  // A burst seeded from the clock: count sparks of speed up to power, one ripple, hearts hearts.
  void celebrate(int count, double power, int hearts, std::uint64_t now_ms);
  void celebrate(const Occasion& o, std::uint64_t now_ms) { celebrate(o.sparks, o.power, o.hearts, now_ms); }
  void spawn_hearts(int count, std::uint64_t now_ms);

  // One tick of the frame clock. While hidden only the frame counter moves.
  FrameResult animate(bool visible);

  int angle() const { return angle_; }
  int frame() const { return frame_; }
  Arc dash() const { return {-static_cast<double>(angle_), 359.9}; }
  Arc highlight() const { return {fmod_floor(1.25 * angle_, 360.0), 36.0}; }
  Arc progress() const { return progress_; }
  static Arc segment(int i) { return {i * 5 + 0.5, 4.0}; }

  const std::vector<Speck>& specks() const { return specks_; }
  const std::vector<Ripple>& ripples() const { return ripples_; }
  const std::vector<Spark>& sparks() const { return sparks_; }
  const std::vector<Heart>& hearts() const { return hearts_; }
  const std::array<std::string, SEGMENTS>& seg_bright() const { return seg_bright_; }
  const std::array<std::string, SEGMENTS>& seg_dim() const { return seg_dim_; }
  const std::string& segment_color(int i) const;

  // How each live item is drawn this frame.
  std::string ripple_outline(const Ripple& r) const;
  static double spark_radius(const Spark& s);
  static std::string spark_fill(const Spark& s);
  static std::array<Point, 12> heart_outline(const Heart& h) {
    return heart_coords(h.x, h.y, h.size, h.squeeze);
  }

  // Bottom to top: the glow; specks, sparks and hearts, newest lowest; the ring; the highlight; the
  // dashed ring; the progress arc; the ripples, newest highest; the face; the icon; the label.
  std::vector<DrawItem> draw_list() const;

 private:
  void paint_frame();

  Phase phase_ = Phase::rest;
  Look look_;
  int angle_ = 0;
  int frame_ = 0;
  Arc progress_{90.0, 0.0};
  std::uint64_t next_seq_ = 0;
  std::array<std::string, SEGMENTS> seg_bright_;
  std::array<std::string, SEGMENTS> seg_dim_;
  std::vector<Speck> specks_;
  std::vector<Ripple> ripples_;
  std::vector<Spark> sparks_;
  std::vector<Heart> hearts_;
};

}  // namespace korvi::ui::hero
