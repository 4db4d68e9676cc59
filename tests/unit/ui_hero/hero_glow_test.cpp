#include "ui/hero/hero_glow.h"

#include <gtest/gtest.h>

namespace korvi::ui::hero {
namespace {

TEST(HeroGlow, FadesToTheBackgroundAtTheBordersAndGlowsRedInTheMiddle) {
  const auto corner = glow_pixel(1, 1, 560, 300);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[1], 0);
  EXPECT_EQ(corner[2], 0);
  const auto middle = glow_pixel(281, 151, 560, 300);
  EXPECT_GT(middle[0], 0x90);  // both central spots near full strength
  EXPECT_LT(middle[1], 0x20);
  EXPECT_GT(middle[0], middle[2]);
}

TEST(HeroGlow, HalfImageCarriesAFaintGridWithA22PixelPitch) {
  const int w = 560, h = 300;
  const auto img = glow_half_image(w, h);
  ASSERT_EQ(img.size(), 280u * 150u * 3u);
  auto at = [&](int gx, int gy, int ch) {
    return int(img[(std::size_t(gy) * 280 + std::size_t(gx)) * 3 + ch]);
  };
  // Small pixel (22, 22) samples (45, 45): a grid point inside the canvas, past the edge band.
  EXPECT_GE(at(22, 22, 1) - at(23, 22, 1), 18);
  // (11, 11) samples (23, 23), a grid point where the edge factor is still below 0.35: not lit.
  EXPECT_LE(std::abs(at(11, 11, 1) - at(12, 11, 1)), 1);
  EXPECT_GE(at(33, 44, 2) - at(33, 45, 2), 16);
  // Inside the 60 px border band the edge factor stays under 0.35 and the grid is off.
  EXPECT_LE(std::abs(at(0, 0, 1) - at(1, 0, 1)), 1);
}

TEST(HeroGlow, CellRendererCoversTheCanvasInTenPixelSteps) {
  const auto cells = glow_cells(560, 300);
  ASSERT_EQ(cells.size(), 56u * 30u);
  EXPECT_EQ(cells.front().x, 0);
  EXPECT_EQ(cells.back().x, 550);
  EXPECT_EQ(cells.back().y, 290);
  for (const auto& c : cells) ASSERT_EQ(c.color.size(), 7u);
  // No edge factor here: the spot at the lower left still shows in the corner cell.
  EXPECT_NE(cells[std::size_t(29 * 56)].color, "#000000");
}

}  // namespace
}  // namespace korvi::ui::hero
