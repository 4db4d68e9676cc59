#include "cli/control_strip.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace korvi::cli {

namespace {

bool needs_a_look(unsigned char c) {
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f || c == 0xc2;
}

// Bytes compared sixteen at once (the compiler's vector types: SIMD where the target has it).
using Block = unsigned char __attribute__((vector_size(16)));

Block look_at(const char* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return (b < 0x20) | (b == 0x7f) | (b == 0xc2);
}

bool any(Block look) {
  std::uint64_t halves[2];
  static_assert(sizeof look == sizeof halves);
  std::memcpy(halves, &look, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Whether one of n bytes (16 or 64) may need a look: below 0x20, 0x7f or 0xc2. Answers are
// checked byte by byte, so a line feed or a tab only slows its block down.
bool may_need_a_look(const char* p, std::size_t n) {
  if (n == 16) return any(look_at(p));
  return any(look_at(p) | look_at(p + 16) | look_at(p + 32) | look_at(p + 48));
}

}  // namespace

ControlStripBuf::ControlStripBuf(std::streambuf* out, std::size_t room)
    : out_(out), room_(room), buffer_(room > 0 ? new char[room] : nullptr) {}

void ControlStripBuf::put(unsigned char c) {
  if (pending_c2_) {
    pending_c2_ = false;
    if (c >= 0x80 && c <= 0x9f) return;  // U+0080..U+009F
    const char lead = static_cast<char>(0xc2);
    pass(&lead, 1);
  }
  if (c == 0xc2) {
    pending_c2_ = true;
    return;
  }
  if (needs_a_look(c)) return;
  const char plain = static_cast<char>(c);
  pass(&plain, 1);
}

std::streambuf::int_type ControlStripBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  put(static_cast<unsigned char>(traits_type::to_char_type(ch)));
  return ch;
}

// Passes plain bytes on in pieces the next buffer gathers: a file buffer writes a long piece
// straight through, one system call for every answer of a batch.
void ControlStripBuf::pass(const char* s, std::streamsize n) {
  if (room_ > 0) {
    const auto size = static_cast<std::size_t>(n);
    if (size > room_ - gathered_) {
      hand_on();
      if (size >= room_) {
        out_->sputn(s, n);
        return;
      }
    }
    std::memcpy(buffer_.get() + gathered_, s, size);
    gathered_ += size;
    return;
  }
  constexpr std::streamsize kPiece = 512;
  while (n > kPiece) {
    out_->sputn(s, kPiece);
    s += kPiece;
    n -= kPiece;
  }
  if (n > 0) out_->sputn(s, n);
}

std::streamsize ControlStripBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize run = 0;  // start of the plain bytes not yet passed on
  for (std::streamsize i = 0; i < n; ++i) {
    if (!pending_c2_) {
      while (i + 64 <= n && !may_need_a_look(s + i, 64)) i += 64;
      while (i + 16 <= n && !may_need_a_look(s + i, 16)) i += 16;
      if (i >= n) break;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (!pending_c2_ && !needs_a_look(c)) continue;
    if (i > run) pass(s + run, i - run);
    put(c);
    run = i + 1;
  }
  if (n > run) pass(s + run, n - run);
  return n;
}

void ControlStripBuf::hand_on() {
  if (gathered_ > 0) out_->sputn(buffer_.get(), static_cast<std::streamsize>(gathered_));
  gathered_ = 0;
}

int ControlStripBuf::sync() {
  hand_on();
  return out_->pubsync();
}

std::string strip_controls(std::string_view text) {
  std::stringbuf sink;
  ControlStripBuf buf(&sink);
  buf.sputn(text.data(), static_cast<std::streamsize>(text.size()));
  return std::move(sink).str();
}

void strip_controls_from_console(std::size_t out_room) {
  // Never destroyed: output written while the process ends still passes through them. A stream
  // whose buffer was replaced since (unsyncing the standard streams does that) gets a new filter;
  // the earlier ones stay in the list, still reachable, as the replaced buffers do.
  static auto* filters = new std::vector<ControlStripBuf*>();
  static ControlStripBuf* out = nullptr;
  static ControlStripBuf* err = nullptr;
  if (std::cout.rdbuf() != out)
    std::cout.rdbuf(out = filters->emplace_back(new ControlStripBuf(std::cout.rdbuf(), out_room)));
  if (std::cerr.rdbuf() != err)
    std::cerr.rdbuf(err = filters->emplace_back(new ControlStripBuf(std::cerr.rdbuf())));
}

void unsync_console() {
  // The filters in front now are left behind with the buffers they write to: nothing may stay
  // gathered in them.
  std::cout.flush();
  std::cerr.flush();
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  strip_controls_from_console(std::size_t{1} << 16);
}

}  // namespace korvi::cli
