#include <gtest/gtest.h>

#include <string>

#include "cores/json_text.h"

namespace korvi {

using app::json;
using cores::JsonLayout, cores::JsonText, cores::render_json;
namespace {

// Texts longer than the writer holds at once: many items that fill it again and again, pieces
// and values larger than all of it, with indentation on both sides of every move.
TEST(JsonText, LongTextsKeepTheirOrderAndBytes) {
  json items = json::array();
  for (int i = 0; i < 400; ++i) items.push_back(std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26));
  const json big = {{"text", std::string(5000, 'b')}, {"list", items}};
  const std::string long_value(3000, 'c');
  for (JsonLayout layout : {JsonLayout::pretty, JsonLayout::compact}) {
    std::string out;
    JsonText w(out, layout);
    w.begin_object();
    w.key("items");
    w.begin_array();
    for (const auto& item : items) w.value(item.get_ref<const std::string&>());
    w.end_array();
    w.key("big");
    w.raw(render_json(big, layout, 1));
    w.key("deep");
    w.begin_array();
    w.begin_object();
    w.member("long", long_value);
    w.member("n", 7);
    w.end_object();
    w.end_array();
    w.member("last", true);
    w.end_object();

    const json expected = {{"items", items},
                           {"big", big},
                           {"deep", json::array({{{"long", long_value}, {"n", 7}}})},
                           {"last", true}};
    EXPECT_EQ(out, layout == JsonLayout::pretty ? expected.dump(2) : expected.dump());
  }
}

// Texts are checked for escapes sixteen bytes at a time: a quote, backslash, control character
// or broken sequence anywhere in a long text is written as the library writes it.
TEST(JsonText, EscapesAreFoundAtEveryPlaceInALongText) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789Жabcdefghij";
  for (const std::string odd : {"\"", "\\", "\x01", "\n", "\x1f", "\xff", "\xc3", "Ё", "\x7f"}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + odd + plain.substr(at);
      std::string out;
      JsonText(out, JsonLayout::compact).value(text);
      EXPECT_EQ(out, json(text).dump(-1, ' ', false, json::error_handler_t::replace)) << at;
    }
  }
}

}  // namespace
}  // namespace korvi
