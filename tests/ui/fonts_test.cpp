#include "ui/style/fonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <iostream>

namespace korvi::ui {
namespace {

// What the window will actually draw with on this machine. A proportional mono fallback makes
// the counters jump; a sidebar icon without any font shows an empty box.
TEST(Fonts, ResolvedFamiliesAreUsable) {
  const ResolvedFamilies& f = resolved_families();
  std::cout << "sans: " << f.sans.toStdString() << "\nmono: " << f.mono.toStdString()
            << "\nicon: " << f.icon.join(", ").toStdString() << '\n';
  EXPECT_FALSE(f.sans.isEmpty());
  EXPECT_TRUE(QFontDatabase::isFixedPitch(f.mono)) << f.mono.toStdString() << " is proportional";
  EXPECT_TRUE(QFontInfo(mono(14, Weight::bold)).fixedPitch());
  EXPECT_EQ(QFontInfo(sans(12)).family(), f.sans);
  EXPECT_EQ(QFontInfo(mono(12)).family(), f.mono);

  for (char32_t glyph : {U'⚡', U'◍', U'⚿', U'▤', U'⛨'}) {
    QString found;
    for (const QString& family : f.icon) {
      // The family's own glyphs, without the toolkit's fallback.
      if (QRawFont::fromFont(QFont(family)).supportsCharacter(glyph)) {
        found = family;
        break;
      }
    }
    EXPECT_FALSE(found.isEmpty()) << "no font for U+" << std::hex << static_cast<unsigned>(glyph);
    std::cout << "U+" << std::hex << static_cast<unsigned>(glyph) << std::dec << ": " << found.toStdString()
              << '\n';
  }
}

}  // namespace
}  // namespace korvi::ui
