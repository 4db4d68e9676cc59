#pragma once
#include <streambuf>
#include <string>
#include <string_view>

namespace korvi::cli {

// Passes text on to another buffer without the control characters that a terminal would act on
// (escape sequences, bell, carriage return, backspace, DEL, the C1 controls U+0080 to U+009F):
// a node name or a service's error text must not recolour, move or retitle the user's terminal.
// Line feeds and tabs stay; so does every other UTF-8 character.
class ControlStripBuf : public std::streambuf {
 public:
  explicit ControlStripBuf(std::streambuf* out) : out_(out) {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void put(unsigned char c);
  void pass(const char* s, std::streamsize n);

  std::streambuf* out_;
  bool pending_c2_ = false;  // the lead byte of a character still to come
};

// The same for one whole text.
std::string strip_controls(std::string_view text);

// Puts the filter in front of standard output and standard error for the rest of the process.
void strip_controls_from_console();
// Unsyncs the standard streams from stdio (block reads and writes) and keeps the filter in front.
void unsync_console();

}  // namespace korvi::cli
