#include "app/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvi {

using app::equal_lower, app::hash_lower, app::is_unicode_space, app::split_ws, app::to_lower_unicode,
    app::trim_ws, app::utf8_drop_invalid, app::utf8_length, app::utf8_prefix, app::utf8_replace_invalid;
namespace {

TEST(Text, TrimAndSplitUseUnicodeSpace) {
  // U+00A0 no-break space, U+2003 em space, U+3000 ideographic space.
  EXPECT_EQ(trim_ws("\xC2\xA0 vless://x \xE2\x80\x83\n"), "vless://x");
  EXPECT_EQ(trim_ws("\xE3\x80\x80"), "");
  // Every ASCII character, alone and inside words long enough for the word-at-a-time scan.
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(trim_ws(one).empty(), is_unicode_space(c)) << static_cast<int>(c);
    EXPECT_EQ(split_ws("abcdefg" + one + "hijklmnopq").size(), is_unicode_space(c) ? 2u : 1u)
        << static_cast<int>(c);
  }
  auto parts = split_ws(
      "a\xC2\xA0"
      "b \tc\xE2\x80\x83");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "a");
  EXPECT_EQ(parts[1], "b");
  EXPECT_EQ(parts[2], "c");
}

TEST(Text, LowerCaseFollowsUnicode) {
  EXPECT_EQ(to_lower_unicode("ПРИМЕР.РФ Host"), "пример.рф host");
}

// The lower-case comparison without copies agrees with comparing to_lower_unicode's results, also
// where a character's lower case has another length or a byte is not UTF-8.
TEST(Text, EqualLowerMatchesComparingLowerCaseCopies) {
  const std::vector<std::string> texts = {"",
                                          "vless://A@B",
                                          "VLESS://a@b",
                                          "vless://a@b ",
                                          "ПРИМЕР.рф",
                                          "пример.РФ",
                                          "\xC4\xB0x",  // U+0130, whose lower case is one byte shorter
                                          "i\xCC\x87x",
                                          "ix",
                                          "a\xFF"
                                          "b",
                                          "A\xFF"
                                          "B",
                                          "a\xC3",
                                          "a\xC3\xA9",
                                          "\xE2\x84\xAA"
                                          "ey",  // KELVIN SIGN, lower case "k"
                                          "key",
                                          "TROJAN://PASS@HOST.EXAMPLE.ORG:8443?A=Z",
                                          "trojan://pass@host.example.org:8443?a=z",
                                          "AZ@[`{az-09_AZ@[`{",  // the letters' neighbours stay
                                          "az@[`{az-09_az@[`{"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const bool same = to_lower_unicode(a) == to_lower_unicode(b);
      EXPECT_EQ(equal_lower(a, b), same) << a << " | " << b;
      if (same) {
        EXPECT_EQ(hash_lower(a), hash_lower(b)) << a << " | " << b;
      }
    }
  }
}

TEST(Text, Utf8Repair) {
  EXPECT_EQ(utf8_drop_invalid("a\xFF"
                              "b"),
            "ab");
  EXPECT_EQ(utf8_replace_invalid("a\xFF"
                                 "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_prefix("привет", 3), "при");
  EXPECT_EQ(utf8_length("привет"), 6u);
}

}  // namespace
}  // namespace korvi

namespace korvi {

using app::to_upper_unicode, app::utf8_drop_invalid, app::utf8_replace_invalid, app::utf8_valid;
namespace {

TEST(Text, IllFormedUtf8GivesOneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, replaced, dropped;
  } cases[] = {
      {"a\xE2\x82"
       "b",
       "a" + r + "b", "ab"},                    // truncated three-byte sequence
      {"\xF0\x9F\x9A", r, ""},                  // truncated four-byte sequence at the end
      {"\x80\x80", r + r, ""},                  // stray continuation bytes
      {"\xC0\xAF", r + r, ""},                  // overlong form
      {"\xED\xA0\x80", r + r + r, ""},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r, ""},  // beyond U+10FFFF
      {"ok \xF0\x9F\x9A\x80", "ok \xF0\x9F\x9A\x80", "ok \xF0\x9F\x9A\x80"},  // valid emoji kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_replace_invalid(c.in), c.replaced);
    EXPECT_EQ(utf8_drop_invalid(c.in), c.dropped);
    EXPECT_FALSE(utf8_valid(c.in) && c.in != c.replaced);
  }
}

TEST(Text, UpperCaseFollowsUnicode) {
  EXPECT_EQ(to_upper_unicode("aes-256-gcm ёж"), "AES-256-GCM ЁЖ");
}

}  // namespace
}  // namespace korvi
