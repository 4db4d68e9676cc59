#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/json.h"

namespace korvi::cores {

// How a configuration text is laid out: two-space indentation (the files the cores read and the
// command line's single answer) or one compact line.
enum class JsonLayout : std::uint8_t { pretty, compact };

// Writes JSON text straight into a string, byte for byte what dump(2) or dump() of the same tree
// gives (UTF-8 as is, broken sequences as U+FFFD). Keys are the caller's ASCII literals. The text
// gathers in a buffer of the writer and is in the string once the first value is complete.
class JsonText {
 public:
  // depth: how deep the first value sits, for a piece rendered to be placed inside another.
  JsonText(std::string& out, JsonLayout layout, int depth = 0);
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name) {
    key_place(name, 0);
    after_key_ = true;
  }

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(long long number);
  void value(int number) { value(static_cast<long long>(number)); }
  void value(bool on);
  // A list of texts.
  void strings(const std::vector<std::string_view>& items);
  // A value already written as text by a JsonText of the same layout and depth.
  void raw(std::string_view text);

  template <class T>
  void member(std::string_view name, const T& v) {
    if constexpr (std::is_array_v<T>) {
      // A character array is the caller's literal, as keys are: it needs no escaping.
      literal_member(name, std::string_view(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      text_member(name, v);
    } else if constexpr (std::is_same_v<T, bool>) {
      key(name);
      value(v);
    } else {
      number_member(name, static_cast<long long>(v));
    }
  }

  // A finished tree as a value at this place, through the library's own writer.
  void tree(const app::json& value);

 private:
  // Each step takes its room once: these give the place for its next n bytes. Inline where a
  // configuration spends its time: a short step into a buffer with room, on one line.
  char* room(std::size_t n) {
    if (n > BUFFER - used_) return room_after_flush(n);
    char* p = buffer_ + used_;
    used_ += n;
    return p;
  }
  char* item(std::size_t n) {
    if (pretty_) return item_on_its_line(n);
    const bool comma = !empty_[depth_];
    empty_[depth_] = false;
    char* p = room(n + static_cast<std::size_t>(comma));
    if (comma) *p++ = ',';
    return p;
  }
  char* room_after_flush(std::size_t n);
  char* item_on_its_line(std::size_t n);
  char* place(std::size_t n);
  // Inline, so that a literal key is copied as the few bytes it is.
  char* key_place(std::string_view name, std::size_t n) {
    // "name": with a space after the colon when laid out.
    char* p = item(name.size() + (pretty_ ? 4 : 3) + n);
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    if (pretty_) *p++ = ' ';
    return p;
  }
  static void quoted(char* at, std::string_view text) {
    at[0] = '"';
    if (!text.empty()) std::memcpy(at + 1, text.data(), text.size());  // an empty view may be null
    at[text.size() + 1] = '"';
  }
  static bool plain_text(std::string_view text);
  // Moves the buffer to the string when the first value is complete.
  void step_done() {
    if (depth_ == base_) flush();
  }
  void flush();
  void literal_member(std::string_view name, std::string_view text) {
    quoted(key_place(name, text.size() + 2), text);
  }
  void text_member(std::string_view name, std::string_view text) {
    if (plain_text(text)) {
      quoted(key_place(name, text.size() + 2), text);
    } else {
      escaped_member(name, text);
    }
  }
  void escaped_member(std::string_view name, std::string_view text);
  void number_member(std::string_view name, long long number);
  void close(char bracket);
  void open_level();

  static constexpr int MAX_DEPTH = 16;
  std::string& out_;
  bool pretty_;
  int depth_;
  int base_;
  bool after_key_ = false;
  bool empty_[MAX_DEPTH] = {};
  // Room for most of a configuration between moves to the string.
  static constexpr std::size_t BUFFER = 2048;
  std::size_t used_ = 0;
  char buffer_[BUFFER];
};

// A finished tree rendered for a place at the given depth.
std::string render_json(const app::json& value, JsonLayout layout, int depth);

}  // namespace korvi::cores
