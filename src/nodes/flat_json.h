#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/key_head.h"

namespace korvi::nodes {

// One member of a flat JSON object: a text, a whole number, true, false or null.
struct FlatMember {
  enum class Kind : unsigned char { text, integer, truth, null };
  std::string_view key;
  std::uint64_t key_head = 0;  // see key_head()
  std::string_view raw;        // Kind::text without escapes: the text itself
  long long integer = 0;       // Kind::integer
  int decoded = -1;            // Kind::text with escapes: its index in FlatObject::decoded
  Kind kind = Kind::null;
  bool truth = false;  // Kind::truth
};

struct FlatObject {
  std::vector<FlatMember> members;
  std::vector<std::string> decoded;  // the texts that held escapes, resolved

  // A text member's value.
  std::string_view text(const FlatMember& m) const {
    return m.decoded >= 0 ? std::string_view(decoded[static_cast<std::size_t>(m.decoded)]) : m.raw;
  }
  // Of repeated keys the last, as with the full reader.
  const FlatMember* find(const CodeKey& key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (key_is(it->key_head, it->key, key)) return &*it;
    }
    return nullptr;
  }
};

// Where the text of a flat object ended too early: before a value, a key, the ":" or the next
// member, or inside a key's or a value's text. none for any other fault.
enum class FlatCut { none, value, key, separator, object_end, key_text, value_text };

// Reads a JSON object whose values are all texts, whole numbers, true, false or null (the usual
// body of a VMess link) without building a tree. Gives nothing for any other text, valid or not
// (nesting, fractions, \u escapes, a byte-order mark, ...): the full reader then takes it, with its
// own errors. text must be valid UTF-8; keys and raw texts point into it.
std::optional<FlatObject> read_flat_object(std::string_view text, FlatCut* cut = nullptr);

// The full reader's message for a text cut where cut says (line and column of its end).
// It replaces the text of out.
void flat_cut_error(std::string_view text, FlatCut cut, std::string& out);

// A JSON text that is one string literal without \u escapes, decoded; nothing for anything else.
// Unlike the full reader it does not check the UTF-8 of the result.
std::optional<std::string> read_plain_string(std::string_view text);

}  // namespace korvi::nodes
