// The SIMD reader. Wherever it could differ from parse_json it gives up and the caller takes
// parse_json: a repeated key (which keeps the first place and the last value there), nesting
// beyond JSON_MAX_DEPTH, a byte-order mark, numbers it will not read, "-0", and any error.
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/json_read.h"
#include "nodes/fast_json.h"

namespace korvi::nodes {

using app::JSON_MAX_DEPTH, app::json;

namespace {

namespace dom = simdjson::dom;

// Whether the keys of object repeat. Keys a node stores by number are marked by it; the other
// keys of small objects are compared pairwise, and only those whose rough hash was seen before.
bool keys_repeat(dom::object object) {
  const std::size_t size = object.size();
  if (size > 64) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(size);
    for (auto field : object) {
      if (!seen.insert(field.key).second) return true;
    }
    return false;
  }
  static_assert(ServerNode::kNamedKey >= 64);
  std::uint64_t known = 0;
  std::string_view keys[64];
  std::uint64_t hashes = 0;
  std::size_t n = 0;
  for (auto field : object) {
    const std::string_view key = field.key;
    const std::uint8_t id = node_key_id(key);
    if (id < 64) {
      const std::uint64_t bit = std::uint64_t{1} << id;
      if (known & bit) return true;
      known |= bit;
      continue;
    }
    const unsigned hash_bit = (key.size() * 7u + (key.empty() ? 0u
                                                              : static_cast<unsigned char>(key.front()) * 3u +
                                                                    static_cast<unsigned char>(key.back()))) &
                              63u;
    if (hashes & (std::uint64_t{1} << hash_bit)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (keys[i] == key) return true;
      }
    }
    hashes |= std::uint64_t{1} << hash_bit;
    keys[n++] = key;
  }
  return false;
}

// What a read needs to know of its input beyond the value at hand.
struct Reading {
  std::string_view text;  // the whole input, for the "-0" check
};

// The DOM reads "-0" as the integer 0, parse_json as a negative one: both print 0, but the kinds
// differ. A "-0" where a number may start sends the text to parse_json.
bool negative_zero_possible(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    if (at == 0) return true;
    const char before = text[at - 1];
    if (before == ':' || before == ',' || before == '[' || before == ' ' || before == '\t' ||
        before == '\n' || before == '\r')
      return true;
  }
  return false;
}

// A scalar as parse_json types it: whole numbers without a sign are unsigned there. Nothing
// where the two may differ.
std::optional<json> scalar_json(dom::element value, Reading& reading) {
  switch (value.type()) {
    case dom::element_type::STRING:
      return json(std::string(value.get_string().value_unsafe()));
    case dom::element_type::INT64: {
      const std::int64_t n = value.get_int64().value_unsafe();
      if (n == 0 && negative_zero_possible(reading.text)) return std::nullopt;
      if (n >= 0) return json(static_cast<std::uint64_t>(n));
      return json(n);
    }
    case dom::element_type::UINT64:
      return json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return json(value.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return json(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      return json(nullptr);
    default:
      return std::nullopt;
  }
}

// The value as parse_json builds it; depth is that of value's own list or object.
std::optional<json> to_json(dom::element value, int depth, Reading& reading) {
  switch (value.type()) {
    case dom::element_type::ARRAY: {
      if (depth > JSON_MAX_DEPTH) return std::nullopt;
      json out(json::value_t::array);
      auto& items = out.get_ref<json::array_t&>();
      dom::array array = value.get_array().value_unsafe();
      items.reserve(array.size());
      for (dom::element item : array) {
        auto v = to_json(item, depth + 1, reading);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
      return out;
    }
    case dom::element_type::OBJECT: {
      if (depth > JSON_MAX_DEPTH) return std::nullopt;
      dom::object object = value.get_object().value_unsafe();
      if (keys_repeat(object)) return std::nullopt;
      json out(json::value_t::object);
      auto& members = out.get_ref<json::object_t&>();
      members.reserve(object.size());
      for (auto field : object) {
        auto v = to_json(field.value, depth + 1, reading);
        if (!v) return std::nullopt;
        members.emplace_back(std::string(field.key), std::move(*v));
      }
      return out;
    }
    default:
      return scalar_json(value, reading);
  }
}

enum class Built { node, nested, refused };

// An object of scalars read field by field: text(id, key, text) and scalar(id, key, value), which
// gives false to refuse; nested when a value is a list or an object. Each key's number is found
// once, for the repeat check and the field both.
template <class Text, class Scalar>
Built flat_fields(dom::object object, Text&& text, Scalar&& scalar) {
  const bool small = object.size() <= 64;
  if (!small && keys_repeat(object)) return Built::refused;
  static_assert(ServerNode::kNamedKey >= 64);
  std::uint64_t known = 0;
  std::string_view named[64];
  std::size_t named_count = 0;
  for (auto field : object) {
    const std::string_view key = field.key;
    const std::uint8_t id = node_key_id(key);
    if (small) {
      if (id < 64) {
        const std::uint64_t bit = std::uint64_t{1} << id;
        if (known & bit) return Built::refused;
        known |= bit;
      } else {
        for (std::size_t i = 0; i < named_count; ++i) {
          if (named[i] == key) return Built::refused;
        }
        named[named_count++] = key;
      }
    }
    const dom::element value = field.value;
    switch (value.type()) {
      case dom::element_type::STRING:
        text(id, key, value.get_string().value_unsafe());
        break;
      case dom::element_type::ARRAY:
      case dom::element_type::OBJECT:
        return Built::nested;
      default:
        if (!scalar(id, key, value)) return Built::refused;
    }
  }
  return Built::node;
}

// A node straight from an object of scalars.
Built flat_node(dom::object object, Reading& reading, ServerNode& node) {
  return flat_fields(
      object,
      [&](std::uint8_t id, std::string_view key, std::string_view text) { node.append_text(id, key, text); },
      [&](std::uint8_t, std::string_view key, dom::element value) {
        auto v = scalar_json(value, reading);
        if (!v) return false;
        node.append(key, *v);
        return true;
      });
}

// A scalar as a node built from scalar_json's value stores it.
std::optional<FieldValue> scalar_field(dom::element value, Reading& reading) {
  switch (value.type()) {
    case dom::element_type::INT64: {
      const std::int64_t n = value.get_int64().value_unsafe();
      if (n == 0 && negative_zero_possible(reading.text)) return std::nullopt;
      if (n >= 0) return FieldValue::of_unsigned(static_cast<std::uint64_t>(n));
      return FieldValue::of_integer(n);
    }
    case dom::element_type::UINT64:
      return FieldValue::of_unsigned(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return FieldValue::of_floating(value.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return FieldValue::of_boolean(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      return FieldValue();
    default:
      return std::nullopt;
  }
}

}  // namespace

// The parser's buffers grow to many times the largest text it read and stay: a thread keeps one
// for short texts, and a long one gets a parser of its own.
constexpr std::size_t kKeptParserMost = 64 * 1024;

namespace {

dom::parser& kept_parser() {
  thread_local dom::parser kept;
  return kept;
}

}  // namespace

std::optional<ServerNode> fast_flat_node(std::string_view text) {
  std::optional<dom::parser> own;
  dom::parser& parser = text.size() <= kKeptParserMost ? kept_parser() : own.emplace();
  dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  Reading reading{text};
  ServerNode node;
  node.reserve(text.size());  // the node goes with its line, so its spare room is not given back
  if (flat_node(object, reading, node) != Built::node) return std::nullopt;
  return node;
}

bool fast_flat_fields(std::string_view text, FlatFieldSink sink, void* context) {
  // Only the kept parser: the texts handed on live in its buffers.
  if (text.size() > kKeptParserMost) return false;
  dom::element root;
  if (kept_parser().parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return false;
  dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return false;
  Reading reading{text};
  return flat_fields(
             object,
             [&](std::uint8_t id, std::string_view key, std::string_view value) {
               sink(context, id, key, FieldValue::of_text(value));
             },
             [&](std::uint8_t id, std::string_view key, dom::element value) {
               auto v = scalar_field(value, reading);
               if (!v) return false;
               sink(context, id, key, *v);
               return true;
             }) == Built::node;
}

namespace {

bool json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && json_space(text[at])) ++at;
  return at;
}

// Where the string that opens at `at` ends (past its closing quote), npos when it does not.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Where the value that starts at `at` ends, by its brackets and strings only: whether it is valid
// is the parser's to say. npos when it runs past the end.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && !json_space(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}')
      ++at;
    return at;
  }
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) return i;
      --i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The spans of the data file's top-level `servers` list and of its entries.
struct ServersList {
  std::size_t begin = 0, end = 0;  // the list, brackets included
  std::vector<std::string_view> entries;
};

// Finds the list under the top-level key "servers" (written without escapes). Nothing when the
// text is not laid out as an object with such a list: the caller then reads it whole.
std::optional<ServersList> find_servers_list(std::string_view text) {
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skip_space(text, at + 1);
  if (at < text.size() && text[at] == '}') return std::nullopt;
  while (at < text.size()) {
    if (text[at] != '"') return std::nullopt;
    const std::size_t key_end = skip_string(text, at);
    if (key_end == std::string_view::npos) return std::nullopt;
    const std::string_view key = text.substr(at + 1, key_end - at - 2);
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skip_space(text, at + 1);
    if (key == "servers" && at < text.size() && text[at] == '[') {
      ServersList list;
      list.begin = at;
      at = skip_space(text, at + 1);
      if (at < text.size() && text[at] == ']') {
        list.end = at + 1;
        return list;
      }
      while (true) {
        const std::size_t end = skip_value(text, at);
        if (end == std::string_view::npos || end == at) return std::nullopt;
        list.entries.push_back(text.substr(at, end - at));
        at = skip_space(text, end);
        if (at >= text.size()) return std::nullopt;
        if (text[at] == ']') {
          list.end = at + 1;
          return list;
        }
        if (text[at] != ',') return std::nullopt;
        at = skip_space(text, at + 1);
      }
    }
    if (key.find('\\') != std::string_view::npos) return std::nullopt;  // it might spell "servers"
    const std::size_t end = skip_value(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    at = skip_space(text, end);
    if (at >= text.size() || text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
  return std::nullopt;
}

}  // namespace

// The list's entries are read one at a time: the parser's buffers grow with what it reads, many
// times its size, so the whole file at once would need many times the file.
std::optional<FastDataFile> fast_data_file(std::string_view text) {
  auto list = find_servers_list(text);
  if (!list) return std::nullopt;
  FastDataFile out;
  out.servers_list = true;
  {
    // The record itself, with an empty list in the place of the nodes.
    std::string rest;
    rest.reserve(text.size() - (list->end - list->begin) + 2);
    rest.append(text.substr(0, list->begin)).append("[]").append(text.substr(list->end));
    dom::parser parser;
    dom::element root;
    if (parser.parse(rest).get(root) != simdjson::SUCCESS || !root.is_object()) return std::nullopt;
    Reading reading{rest};
    auto record = to_json(root, 1, reading);
    if (!record) return std::nullopt;
    out.record = std::move(*record);
  }
  dom::parser parser;  // its buffers go with the load
  out.servers.reserve(list->entries.size());
  for (std::string_view entry_text : list->entries) {
    dom::element item;
    if (parser.parse(entry_text.data(), entry_text.size(), true).get(item) != simdjson::SUCCESS)
      return std::nullopt;
    Reading reading{entry_text};
    dom::object entry;
    if (item.get_object().get(entry) != simdjson::SUCCESS) {
      // Still read, so that a value parse_json refuses is refused here too.
      if (!to_json(item, 3, reading)) return std::nullopt;
      out.dropped = true;
      continue;
    }
    ServerNode node;
    node.reserve(entry_text.size());
    switch (flat_node(entry, reading, node)) {
      case Built::node:
        node.shrink_to_fit();
        out.servers.push_back(std::move(node));
        break;
      case Built::nested: {
        auto value = to_json(item, 3, reading);
        if (!value) return std::nullopt;
        out.servers.emplace_back(*value);
        break;
      }
      case Built::refused:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<json> fast_document(std::string_view text) {
  if (text.size() > kFastDocumentMost) return std::nullopt;
  thread_local dom::parser kept;
  std::optional<dom::parser> own;
  dom::parser& parser = text.size() <= kKeptParserMost ? kept : own.emplace();
  dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  Reading reading{text};
  return to_json(root, 1, reading);
}

bool fast_utf8_valid(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

bool fast_json_available() {
  return true;
}

}  // namespace korvi::nodes
