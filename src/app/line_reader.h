#pragma once
#include <cstddef>
#include <istream>
#include <string>

namespace korvi::app {

// Reads the next line of in (without its "\n" and a "\r" before it) into line, keeping at most
// cap bytes: the rest of an overlong line is read and dropped, so a line of any length costs no
// more memory than cap. too_long tells that a cut happened. False at the end of the input.
inline bool read_capped_line(std::istream& in, std::string& line, std::size_t cap, bool* too_long = nullptr) {
  line.clear();
  bool cut = false;
  bool any = false;
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    const int c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < cap) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (too_long) *too_long = cut;
  if (!any) in.setstate(std::ios::failbit);
  return any;
}

}  // namespace korvi::app
