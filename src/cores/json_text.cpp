#include "cores/json_text.h"

#include <charconv>
#include <stdexcept>

#include "app/text.h"

namespace korvi {

namespace {

// Text the library would write between the quotes unchanged: no quote, backslash or control
// character, and valid UTF-8.
bool plain_text(std::string_view text) {
  bool high = false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    high |= c >= 0x80;
  }
  return !high || utf8_valid(text);
}

}  // namespace

JsonText::JsonText(std::string& out, JsonLayout layout, int depth)
    : out_(out), pretty_(layout == JsonLayout::pretty), depth_(depth), base_(depth) {}

void JsonText::newline(int depth) {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(2 * depth), ' ');
}

void JsonText::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == base_) return;  // the value itself, not an item of a list
  if (!empty_[depth_]) out_ += ',';
  empty_[depth_] = false;
  if (pretty_) newline(depth_);
}

void JsonText::open_level() {
  // The configurations nest a few levels; deeper is a builder's mistake, never input.
  if (depth_ + 1 >= MAX_DEPTH) throw std::logic_error("JsonText: nesting deeper than its limit");
  empty_[++depth_] = true;
}

void JsonText::begin_object() {
  before_value();
  out_ += '{';
  open_level();
}

void JsonText::end_object() {
  const bool had_members = !empty_[depth_--];
  if (had_members && pretty_) newline(depth_);
  out_ += '}';
}

void JsonText::begin_array() {
  before_value();
  out_ += '[';
  open_level();
}

void JsonText::end_array() {
  const bool had_items = !empty_[depth_--];
  if (had_items && pretty_) newline(depth_);
  out_ += ']';
}

void JsonText::key(std::string_view name) {
  if (!empty_[depth_]) out_ += ',';
  empty_[depth_] = false;
  if (pretty_) newline(depth_);
  out_ += '"';
  out_ += name;
  out_ += pretty_ ? "\": " : "\":";
  after_key_ = true;
}

void JsonText::value(std::string_view text) {
  before_value();
  if (plain_text(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  // Escapes and broken sequences are rare; the library's writer has the exact rules.
  out_ += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void JsonText::value(long long number) {
  before_value();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out_.append(buf, end);
}

void JsonText::value(bool on) {
  before_value();
  out_ += on ? "true" : "false";
}

void JsonText::strings(const std::vector<std::string_view>& items) {
  begin_array();
  for (std::string_view item : items) value(item);
  end_array();
}

void JsonText::raw(std::string_view text) {
  before_value();
  out_ += text;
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

}  // namespace korvi
