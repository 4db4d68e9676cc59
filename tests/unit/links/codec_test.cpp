/*
 * Pins down how tolerant the link decoders are: which damaged base64 is still read, that both
 * encoders can be read back by the one decoder, and which JSON values count as whole numbers. Each
 * table row pairs an input with its result, where nullopt means refused.
 */
#include <gtest/gtest.h>

#include "nodes/base64.h"
#include "nodes/number_value.h"

namespace korvi {

using app::json;
using nodes::base64_decode_link, nodes::base64_encode, nodes::base64_encode_url, nodes::whole_number;
namespace {

// A single character left over, as in "Y" or "YWJjZ", holds only six bits and cannot make a byte,
// so it is refused. An empty input is a valid empty result.
TEST(Base64Link, LenientReading) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"YWJj", "abc"},        {"YWI", "ab"},           {"YWI=====", "ab"},  // missing or surplus fill
      {"YW I", std::nullopt},                                               // junk shifts the fill count
      {"Y W\nJj", "abc"},     {"YW-_", "ao\xBF"},      {"YW+/", "ao\xBF"},
      {"YQ==YWJj", "a"},  // decoding stops at the first complete fill
      {"Y", std::nullopt},    {"YWJjZ", std::nullopt}, {"", ""},
      {"0J_RgA", "Пр"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode_link(c.in), c.out) << c.in;
  std::string error;
  EXPECT_FALSE(base64_decode_link("пароль", &error));
  EXPECT_FALSE(error.empty());
}

// The lengths 0 to 4 cover each possible amount of fill.
TEST(Base64Link, EncodersRoundTrip) {
  for (std::string s : {"", "a", "ab", "abc", "\xFF\xFE\xFD\xFC", "метод:пароль"}) {
    EXPECT_EQ(base64_decode_link(base64_encode(s)), s);
    EXPECT_EQ(base64_decode_link(base64_encode_url(s)), s);
    EXPECT_EQ(base64_encode_url(s).find_first_of("+/="), std::string::npos);
  }
}

// Fractions are cut, so 8443.9 gives 8443. Numbers in strings are trimmed, but exponents there are
// refused. Values beyond a signed 64-bit integer give nothing instead of wrapping.
TEST(WholeNumber, Values) {
  struct Case {
    const char* json_text;
    std::optional<long long> value;
  } cases[] = {{"8443", 8443},
               {"8443.9", 8443},
               {"-2", -2},
               {"\" 12 \"", 12},
               {"\"-3\"", -3},
               {"\"1e3\"", std::nullopt},
               {"\"abc\"", std::nullopt},
               {"\"\"", std::nullopt},
               {"true", std::nullopt},
               {"null", std::nullopt},
               {"1e300", std::nullopt},
               {"\"99999999999999999999\"", std::nullopt},
               {"18446744073709551615", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(whole_number(json::parse(c.json_text)), c.value) << c.json_text;
}

}  // namespace
}  // namespace korvi
