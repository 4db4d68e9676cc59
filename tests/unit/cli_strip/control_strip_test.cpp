#include "cli/control_strip.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace korvi::cli {
namespace {

std::string strip(const std::string& text, bool byte_by_byte = false, std::size_t room = 0) {
  std::stringstream sink;
  ControlStripBuf buf(sink.rdbuf(), room);
  std::ostream out(&buf);
  if (byte_by_byte) {
    for (char c : text) out.put(c);
  } else {
    out << text;
  }
  out.flush();
  return sink.str();
}

TEST(ControlStrip, TerminalControlsGoAndTextStays) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x1b[31mУзел\x1b[0m", "[31mУзел[0m"},  // the sequence cannot start without ESC
      {"\x1b]0;title\x07ok", "]0;titleok"},    // window title, bell
      {"a\rb\bc\x7f"
       "d",
       "abcd"},  // overwrite tricks
      {"x\xc2\x9b"
       "2J\xc2\x85y",
       "x2Jy"},                                        // C1 CSI and NEL in UTF-8
      {"©\xc2\xa0°", "©\xc2\xa0°"},                    // other characters with the same lead byte
      {"строка\tполе\nещё\n", "строка\tполе\nещё\n"},  // line feeds and tabs
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip(c.in), c.out) << c.in;
    EXPECT_EQ(strip(c.in, true), c.out) << c.in;      // the same when written a byte at a time
    EXPECT_EQ(strip(c.in, false, 5), c.out) << c.in;  // and when gathered
    EXPECT_EQ(strip(c.in, true, 5), c.out) << c.in;
    EXPECT_EQ(strip_controls(c.in), c.out) << c.in;
  }
}

// Plain text is passed over in blocks of 64 and 16 bytes: every control must still be found
// wherever it falls in a block or the bytes after the last one, and a C1 pair split across
// blocks too.
TEST(ControlStrip, ControlsAreFoundAtEveryPlaceInALongText) {
  const std::string line = "abcdefghijklmnopqrstuvwxyz0123456789ЖЁ";
  const std::string plain = line + line + line;
  for (const std::string control : {"\x1b", "\x7f", "\x01", "\r", "\xc2\x9b"}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + control + plain.substr(at);
      EXPECT_EQ(strip(text), plain) << at;
      EXPECT_EQ(strip(text, true), plain) << at;
      EXPECT_EQ(strip(text, false, 7), plain) << at;
    }
  }
}

// Gathered bytes go on when the room is full or on a flush, in the order written, also around a
// write longer than the room and a C1 lead byte still waiting for the next.
TEST(ControlStrip, GatheredTextGoesOnInOrder) {
  std::stringstream sink;
  ControlStripBuf buf(sink.rdbuf(), 8);
  std::ostream out(&buf);
  out << "ab\x1b"
         "c";
  EXPECT_EQ(sink.str(), "");
  out << "0123456789abcdef";
  EXPECT_EQ(sink.str(), "abc0123456789abcdef");
  out << "x\xc2";
  out.flush();
  EXPECT_EQ(sink.str(), "abc0123456789abcdefx");
  out << "\x9by";
  out.flush();
  EXPECT_EQ(sink.str(), "abc0123456789abcdefxy");
}

}  // namespace
}  // namespace korvi::cli
