#pragma once
#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvi::cli {

// Passes text on to another buffer without the control characters that a terminal would act on
// (escape sequences, bell, carriage return, backspace, DEL, the C1 controls U+0080 to U+009F):
// a node name or a service's error text must not recolour, move or retitle the user's terminal.
// Line feeds and tabs stay; so does every other UTF-8 character.
// With room, it gathers up to that many bytes and hands them on in one piece (one system call
// for a file); a flush hands on what is gathered.
class ControlStripBuf : public std::streambuf {
 public:
  explicit ControlStripBuf(std::streambuf* out, std::size_t room = 0);

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void put(unsigned char c);
  void pass(const char* s, std::streamsize n);
  void hand_on();

  std::streambuf* out_;
  std::size_t room_;
  std::size_t gathered_ = 0;
  std::unique_ptr<char[]> buffer_;
  bool pending_c2_ = false;  // the lead byte of a character still to come
};

// The same for one whole text.
std::string strip_controls(std::string_view text);

// Puts the filter in front of standard output and standard error for the rest of the process;
// out_room: what standard output's filter gathers (see ControlStripBuf).
void strip_controls_from_console(std::size_t out_room = 0);
// Unsyncs the standard streams from stdio (block reads and writes) and keeps the filter in front,
// standard output's gathering 64 KiB.
void unsync_console();

}  // namespace korvi::cli
