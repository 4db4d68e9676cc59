#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// One member of a flat JSON object: a text, a whole number, true, false or null.
struct FlatMember {
  enum class Kind { text, integer, truth, null };
  std::string_view key;
  Kind kind = Kind::null;
  std::string_view raw;  // Kind::text without escapes: the text itself
  std::string text;      // Kind::text with escapes, resolved
  bool escaped = false;
  long long integer = 0;  // Kind::integer
  bool truth = false;     // Kind::truth

  std::string_view value() const { return escaped ? std::string_view(text) : raw; }
};

// Reads a JSON object whose values are all texts, whole numbers, true, false or null (the usual
// body of a VMess link) without building a tree. Gives nothing for any other text, valid or not
// (nesting, fractions, \u escapes, a byte-order mark, ...): the full reader then takes it, with its
// own errors. text must be valid UTF-8; keys and raw texts point into it. Of repeated keys the last value
// counts, as with the full reader, which is what find() returns.
std::optional<std::vector<FlatMember>> read_flat_object(std::string_view text);

// A JSON text that is one string literal without \u escapes, decoded; nothing for anything else.
// Unlike the full reader it does not check the UTF-8 of the result.
std::optional<std::string> read_plain_string(std::string_view text);

const FlatMember* find_member(const std::vector<FlatMember>& members, std::string_view key);

}  // namespace korvi
