#include "cores/json_text.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "app/text.h"

namespace korvi::cores {

using app::json, app::utf8_valid;

namespace {

// Sixteen bytes compared at once (the compiler's vector types: SIMD where the target has it).
using Block = unsigned char __attribute__((vector_size(16)));

bool any(Block lanes) {
  std::uint64_t halves[2];
  static_assert(sizeof lanes == sizeof halves);
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

// Text the library would write between the quotes unchanged: no quote, backslash or control
// character, and valid UTF-8. Sixteen bytes at a time, as the texts are mostly short ASCII.
bool JsonText::plain_text(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  Block seen{};  // every byte of the blocks OR-ed, for their top bits
  while (left >= 16) {
    Block b;
    std::memcpy(&b, p, sizeof b);
    if (any((b < 0x20) | (b == '"') | (b == '\\'))) return false;
    seen |= b;
    p += 16;
    left -= 16;
  }
  bool high = any(seen >= 0x80);
  for (; left > 0; ++p, --left) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    high |= c >= 0x80;
  }
  return !high || utf8_valid(text);
}

JsonText::JsonText(std::string& out, JsonLayout layout, int depth)
    : out_(out), pretty_(layout == JsonLayout::pretty), depth_(depth), base_(depth) {}

void JsonText::flush() {
  out_.append(buffer_, used_);
  used_ = 0;
}

char* JsonText::room_after_flush(std::size_t n) {
  flush();
  // Larger than the buffer (a long constant part): straight into the string.
  if (n > BUFFER) {
    const std::size_t at = out_.size();
    out_.resize(at + n, ' ');
    return out_.data() + at;
  }
  char* p = buffer_ + used_;
  used_ += n;
  return p;
}

namespace {

// A line break and the indentation (an even number of spaces), a word at a time.
char* new_line(char* p, std::size_t spaces) {
  *p++ = '\n';
  if (spaces >= 8) {
    constexpr std::uint64_t eight = 0x2020202020202020ULL;
    for (std::size_t i = 0; i + 8 <= spaces; i += 8) std::memcpy(p + i, &eight, 8);
    std::memcpy(p + spaces - 8, &eight, 8);
  } else {
    constexpr std::uint16_t two = 0x2020;
    for (std::size_t i = 0; i < spaces; i += 2) std::memcpy(p + i, &two, 2);
  }
  return p + spaces;
}

}  // namespace

// A member or item of the current level, laid out: the comma after the one before and its own
// line.
char* JsonText::item_on_its_line(std::size_t n) {
  const bool comma = !empty_[depth_];
  empty_[depth_] = false;
  const std::size_t spaces = 2 * static_cast<std::size_t>(depth_);
  char* p = room(static_cast<std::size_t>(comma) + 1 + spaces + n);
  if (comma) *p++ = ',';
  return new_line(p, spaces);
}

char* JsonText::place(std::size_t n) {
  if (after_key_) {
    after_key_ = false;
    return room(n);
  }
  if (depth_ == base_) return room(n);  // the value itself, not an item of a list
  return item(n);
}

void JsonText::open_level() {
  // The configurations nest a few levels; deeper is a builder's mistake, never input.
  if (depth_ + 1 >= MAX_DEPTH) throw std::logic_error("JsonText: nesting deeper than its limit");
  empty_[++depth_] = true;
}

void JsonText::close(char bracket) {
  const bool had_members = !empty_[depth_--];
  if (had_members && pretty_) {
    const std::size_t spaces = 2 * static_cast<std::size_t>(depth_);
    *new_line(room(spaces + 2), spaces) = bracket;
  } else {
    *room(1) = bracket;
  }
  step_done();
}

void JsonText::begin_object() {
  *place(1) = '{';
  open_level();
}

void JsonText::end_object() {
  close('}');
}

void JsonText::begin_array() {
  *place(1) = '[';
  open_level();
}

void JsonText::end_array() {
  close(']');
}

void JsonText::value(std::string_view text) {
  if (plain_text(text)) {
    quoted(place(text.size() + 2), text);
    step_done();
    return;
  }
  // Escapes and broken sequences are rare; the library's writer has the exact rules.
  raw(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonText::escaped_member(std::string_view name, std::string_view text) {
  key(name);
  value(text);
}

void JsonText::value(long long number) {
  char buf[24];
  const auto length = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, number).ptr - buf);
  std::memcpy(place(length), buf, length);
  step_done();
}

void JsonText::number_member(std::string_view name, long long number) {
  char buf[24];
  const auto length = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, number).ptr - buf);
  std::memcpy(key_place(name, length), buf, length);
}

void JsonText::value(bool on) {
  const std::string_view word = on ? "true" : "false";
  std::memcpy(place(word.size()), word.data(), word.size());
  step_done();
}

void JsonText::strings(const std::vector<std::string_view>& items) {
  begin_array();
  for (std::string_view item : items) value(item);
  end_array();
}

void JsonText::raw(std::string_view text) {
  char* p = place(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  step_done();
}

void JsonText::tree(const json& value) {
  raw(render_json(value, pretty_ ? JsonLayout::pretty : JsonLayout::compact, depth_));
}

std::string render_json(const json& value, JsonLayout layout, int depth) {
  if (layout == JsonLayout::compact) return value.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string flat = value.dump(2, ' ', false, json::error_handler_t::replace);
  if (depth == 0) return flat;
  // Line breaks only stand between members (strings have theirs escaped), so indenting every
  // line places the tree deeper.
  std::string out;
  out.reserve(flat.size() * 2);
  for (char c : flat) {
    out += c;
    if (c == '\n') out.append(static_cast<std::size_t>(2 * depth), ' ');
  }
  return out;
}

}  // namespace korvi::cores
