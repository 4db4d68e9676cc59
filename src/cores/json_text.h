#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"

namespace korvi {

// How a configuration text is laid out: two-space indentation (the files the cores read and the
// command line's single answer) or one compact line.
enum class JsonLayout : std::uint8_t { pretty, compact };

// Writes JSON text straight into a string, byte for byte what dump(2) or dump() of the same tree
// gives (UTF-8 as is, broken sequences as U+FFFD). Keys are the caller's ASCII literals.
class JsonText {
 public:
  // depth: how deep the first value sits, for a piece rendered to be placed inside another.
  JsonText(std::string& out, JsonLayout layout, int depth = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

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
    key(name);
    value(v);
  }

  // A finished tree as a value at this place, through the library's own writer.
  void tree(const json& value);

 private:
  void before_value();
  void open_level();
  void newline(int depth);

  static constexpr int MAX_DEPTH = 16;
  std::string& out_;
  bool pretty_;
  int depth_;
  int base_;
  bool after_key_ = false;
  bool empty_[MAX_DEPTH] = {};
};

// A finished tree rendered for a place at the given depth.
std::string render_json(const json& value, JsonLayout layout, int depth);

}  // namespace korvi
