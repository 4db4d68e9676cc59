/*
 * Computes the hero background without Qt, in two forms: a half-size RGB buffer sampled through
 * glow_pixel(), and a coarse list of 10 px cells with hex colours. Both start from the background
 * colour and blend in the same four spots. Each blend works on the result of the one before, so
 * the order of the spots affects the colour.
 */
#include "ui/hero/hero_glow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/hero/hero_colors.h"

namespace korvi::ui::hero {

namespace {

// Expects "#RRGGBB"; text of another length gives black.
Rgb hex_rgb(std::string_view hex) {
  unsigned r = 0, g = 0, b = 0;
  if (hex.size() == 7) std::sscanf(hex.data() + 1, "%02x%02x%02x", &r, &g, &b);
  return {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
}

// Eases 0..1 with a flat slope at both ends: 0.25 becomes about 0.16 and 0.5 stays 0.5.
double smooth(double e) {
  return e * e * (3.0 - 2.0 * e);
}

// k = 0 keeps c and k = 1 replaces it with spot, so channels stay in range while k is within 0..1.
void mix(Rgb& c, const Rgb& spot, double k) {
  c.r += (spot.r - c.r) * k;
  c.g += (spot.g - c.g) * k;
  c.b += (spot.b - c.b) * k;
}

}  // namespace

std::array<GlowSpot, 4> glow_spots(int width, int height) {
  const double w = width, h = height;
  return {{
      {0.5 * w, 0.5 * h, 268, hex_rgb("#8A0F26"), 0.85},
      {0.5 * w, 0.5 * h, 150, hex_rgb("#C41E3A"), 0.42},
      {0.86 * w, 0.12 * h, 190, hex_rgb("#4A0B3D"), 0.55},
      {0.08 * w, 0.92 * h, 190, hex_rgb("#22084A"), 0.6},
  }};
}

std::array<std::uint8_t, 3> glow_pixel(double px, double py, int width, int height) {
  const auto spots = glow_spots(width, height);
  Rgb c = hex_rgb(C.bg);
  // The glow fades out over the 60 px along each border.
  const double ex = std::min(1.0, std::min(px, width - px) / 60.0);
  const double ey = std::min(1.0, std::min(py, height - py) / 60.0);
  // Multiplying the axes makes corners fade faster: 30 px from one border gives 0.5, 30 px from
  // two gives 0.25.
  const double edge = smooth(ex) * smooth(ey);
  for (const auto& s : spots) {
    // Squared distance in units of the radius, so pixels outside the spot are dropped before the
    // square root and power.
    const double d2 = ((px - s.x) * (px - s.x) + (py - s.y) * (py - s.y)) / (s.radius * s.radius);
    if (d2 >= 1.0) continue;
    mix(c, s.color, std::pow(1.0 - std::sqrt(d2), 2.4) * s.strength * edge);
  }
  // Adds a 2 px dot every 22 px, except near the borders. The half-size image samples odd
  // coordinates, so a dot falls on one sample per axis, every 11th.
  if (edge > 0.35 && static_cast<long>(std::fmod(px, 22.0)) < 2 &&
      static_cast<long>(std::fmod(py, 22.0)) < 2) {
    c.r = std::min(255.0, c.r + 16);
    c.g = std::min(255.0, c.g + 20);
    c.b = std::min(255.0, c.b + 18);
  }
  return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
}

std::vector<std::uint8_t> glow_half_image(int width, int height) {
  const int hw = width / 2, hh = height / 2;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(hw) * static_cast<std::size_t>(hh) * 3);
  std::size_t at = 0;
  for (int gy = 0; gy < hh; ++gy) {
    for (int gx = 0; gx < hw; ++gx) {
      // The centre of the 2x2 block this pixel stands for, in full-size coordinates: gx = 0
      // samples at 1, gx = 1 at 3.
      const auto p = glow_pixel((gx + 0.5) * 2, (gy + 0.5) * 2, width, height);
      out[at++] = p[0];
      out[at++] = p[1];
      out[at++] = p[2];
    }
  }
  return out;
}

// Unlike glow_pixel(), this has no border fade and no dots, and uses a plain square falloff:
// halfway out, a spot mixes in a quarter of its strength.
std::vector<GlowCell> glow_cells(int width, int height) {
  const auto spots = glow_spots(width, height);
  std::vector<GlowCell> cells;
  for (int gy = 0; gy < height; gy += 10) {
    for (int gx = 0; gx < width; gx += 10) {
      const double cx = gx + 5, cy = gy + 5;
      Rgb c = hex_rgb(C.bg);
      for (const auto& s : spots) {
        const double d = std::hypot(cx - s.x, cy - s.y) / s.radius;
        if (d >= 1.0) continue;
        mix(c, s.color, (1.0 - d) * (1.0 - d) * s.strength);
      }
      // Seven characters and the terminator; two digits per channel suffice because blending never
      // leaves 0..255.
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", static_cast<unsigned>(c.r), static_cast<unsigned>(c.g),
                    static_cast<unsigned>(c.b));
      cells.push_back({gx, gy, hex});
    }
  }
  return cells;
}

}  // namespace korvi::ui::hero
