#include "app/text.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(Text, TrimAndSplitUseUnicodeSpace) {
  // U+00A0 no-break space, U+2003 em space, U+3000 ideographic space.
  EXPECT_EQ(trim_ws("\xC2\xA0 vless://x \xE2\x80\x83\n"), "vless://x");
  EXPECT_EQ(trim_ws("\xE3\x80\x80"), "");
  auto parts = split_ws("a\xC2\xA0" "b \tc\xE2\x80\x83");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "a");
  EXPECT_EQ(parts[1], "b");
  EXPECT_EQ(parts[2], "c");
}

TEST(Text, LowerCaseFollowsUnicode) {
  EXPECT_EQ(to_lower_unicode("ПРИМЕР.РФ Host"), "пример.рф host");
}

TEST(Text, Utf8Repair) {
  EXPECT_EQ(utf8_drop_invalid("a\xFF" "b"), "ab");
  EXPECT_EQ(utf8_replace_invalid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_prefix("привет", 3), "при");
  EXPECT_EQ(utf8_length("привет"), 6u);
}

}  // namespace
}  // namespace korvi
