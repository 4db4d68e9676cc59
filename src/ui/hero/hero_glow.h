#pragma once
// The background glow of the hero canvas: four coloured spots blended over the background. Two
// renderers share the spots: a per-pixel one at half size with a soft edge and a faint dot grid,
// and a coarse one of 10 px cells used when the image cannot be built.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvi::ui::hero {

struct Rgb {
  double r, g, b;
};

struct GlowSpot {
  double x, y;  // centre in canvas pixels
  double radius;
  Rgb color;
  double strength;
};
std::array<GlowSpot, 4> glow_spots(int width, int height);

// Colour of the full-size point (px, py) for the image renderer, channels cut to whole numbers.
std::array<std::uint8_t, 3> glow_pixel(double px, double py, int width, int height);

// The half-size image the image renderer scales up: (width / 2) × (height / 2) RGB triplets, row by row.
std::vector<std::uint8_t> glow_half_image(int width, int height);

struct GlowCell {
  int x, y;           // top-left corner; each cell is drawn 11 × 11 so neighbours overlap by one pixel
  std::string color;  // "#RRGGBB"
};
std::vector<GlowCell> glow_cells(int width, int height);

}  // namespace korvi::ui::hero
