#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"

namespace korvi::nodes {

// One field value of a node, read in place; its text points into the node.
class FieldValue {
 public:
  // The first three match a link record's field kinds.
  enum class Kind : std::uint8_t { text, integer, boolean, unsigned_integer, floating, null, nested };

  Kind kind() const { return kind_; }
  bool is_text() const { return kind_ == Kind::text; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_number() const {
    return kind_ == Kind::integer || kind_ == Kind::unsigned_integer || kind_ == Kind::floating;
  }
  std::string_view text() const { return text_; }
  std::int64_t integer() const { return number_.integer; }
  std::uint64_t unsigned_integer() const { return number_.unsigned_integer; }
  double floating() const { return number_.floating; }
  bool boolean() const { return number_.boolean; }
  // A list or an object.
  const app::json& nested() const { return *number_.nested; }
  app::json to_json() const;

  // Scalars as a node stores them, for readers that hand fields on without making a node.
  static FieldValue of_text(std::string_view text) {
    FieldValue v;
    v.kind_ = Kind::text;
    v.text_ = text;
    return v;
  }
  static FieldValue of_integer(std::int64_t n) {
    FieldValue v;
    v.kind_ = Kind::integer;
    v.number_.integer = n;
    return v;
  }
  static FieldValue of_unsigned(std::uint64_t n) {
    FieldValue v;
    v.kind_ = Kind::unsigned_integer;
    v.number_.unsigned_integer = n;
    return v;
  }
  static FieldValue of_floating(double d) {
    FieldValue v;
    v.kind_ = Kind::floating;
    v.number_.floating = d;
    return v;
  }
  static FieldValue of_boolean(bool on) {
    FieldValue v;
    v.kind_ = Kind::boolean;
    v.number_.boolean = on;
    return v;
  }

 private:
  friend class ServerNode;
  Kind kind_ = Kind::null;
  std::string_view text_;
  // The member the kind names.
  union {
    std::int64_t integer;
    std::uint64_t unsigned_integer;
    double floating;
    bool boolean;
    const app::json* nested;
  } number_{0};
};

// A node: the members of a JSON object in their order, absent fields reading as their defaults and
// unknown ones carried along. The fields sit in one buffer (key, kind, then the value's bytes), so a
// node costs one allocation instead of two or three per field; lists and objects inside a node are
// kept as JSON beside it. Converts to and from the JSON object it stands for.
class ServerNode {
 public:
  // The key number of a field whose key is spelled out.
  static constexpr std::uint8_t kNamedKey = 0xFF;

  ServerNode() = default;
  // The members of an object; anything else gives an empty node.
  ServerNode(const app::json& value);  // NOLINT: implicit, the node stands for its object
  ServerNode(app::json::initializer_list_t init) : ServerNode(app::json(init)) {}
  // A node from fields already laid out as a node keeps them (see LinkRecord).
  static ServerNode from_fields(std::string fields, std::size_t count);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool contains(std::string_view key) const { return find_field(key).has_value(); }
  // The first field of that name.
  std::optional<FieldValue> find_field(std::string_view key) const;
  std::optional<app::json> get(std::string_view key) const;
  // null when absent; const, so that assigning to it does not compile.
  const app::json operator[](std::string_view key) const;
  // The field converted to T as json::value does (a type error when it is of another kind).
  template <class T>
  T value(std::string_view key, const T& fallback) const {
    auto v = get(key);
    return v ? v->template get<T>() : fallback;
  }
  std::string value(std::string_view key, const char* fallback) const {
    return value<std::string>(key, std::string(fallback));
  }

  // Changes a field in its place, or adds it at the end.
  void set(std::string_view key, const app::json& value);
  // Adds a field the node does not have yet, at the end.
  void append(std::string_view key, const app::json& value);
  void append_text(std::string_view key, std::string_view text);
  // The same with the key's number known (node_key_id(key)).
  void append_text(std::uint8_t key_number, std::string_view key, std::string_view text);
  bool erase(std::string_view key);
  void reserve(std::size_t bytes) { fields_.reserve(bytes); }
  void shrink_to_fit() { fields_.shrink_to_fit(); }

  // f(std::string_view key, const FieldValue& value) for each field in order.
  template <class F>
  void for_each_field(F&& f) const {
    std::size_t at = 0;
    std::string_view key;
    FieldValue value;
    for (std::uint32_t i = 0; i < count_; ++i) {
      at = read_field(at, key, value);
      f(key, value);
    }
  }

  // f(std::uint8_t id, std::string_view key, const FieldValue& value) for each field in order, for
  // readers that look keys up by number: below node_key_count() id is the key (node_key_name) and
  // key is empty; kNamedKey means key holds it.
  template <class F>
  void for_each_field_id(F&& f) const {
    const char* p = fields_.data();
    FieldValue value;
    for (std::uint32_t i = 0; i < count_; ++i) {
      const auto id = static_cast<std::uint8_t>(*p++);
      std::string_view key;
      if (id == kNamedKey) {
        std::uint32_t length;
        std::memcpy(&length, p, sizeof length);
        p += sizeof length;
        key = std::string_view(p, length);
        p += length;
      }
      p = read_value(p, value);
      f(id, key, value);
    }
  }

  app::json to_json() const;
  std::string dump(int indent = -1) const { return to_json().dump(indent); }

  friend bool operator==(const ServerNode& a, const ServerNode& b);
  friend bool operator==(const ServerNode& a, const app::json& b) { return a.to_json() == b; }
  friend bool operator==(const app::json& a, const ServerNode& b) { return a == b.to_json(); }

 private:
  // Reads the field at byte at; gives where the next one starts.
  std::size_t read_field(std::size_t at, std::string_view& key, FieldValue& value) const;
  // Reads the kind and value at p; gives where the next field starts. Inline: the builders read
  // every field of a node this way.
  const char* read_value(const char* p, FieldValue& value) const {
    using Kind = FieldValue::Kind;
    value.kind_ = static_cast<Kind>(*p++);
    switch (value.kind_) {
      case Kind::text: {
        std::uint32_t length;
        std::memcpy(&length, p, sizeof length);
        p += sizeof length;
        value.text_ = std::string_view(p, length);
        return p + length;
      }
      case Kind::integer:
        std::memcpy(&value.number_.integer, p, sizeof(std::int64_t));
        return p + sizeof(std::int64_t);
      case Kind::boolean:
        value.number_.boolean = *p != 0;
        return p + 1;
      case Kind::unsigned_integer:
        std::memcpy(&value.number_.unsigned_integer, p, sizeof(std::uint64_t));
        return p + sizeof(std::uint64_t);
      case Kind::floating:
        std::memcpy(&value.number_.floating, p, sizeof(double));
        return p + sizeof(double);
      case Kind::null:
        return p;
      case Kind::nested: {
        std::uint32_t index;
        std::memcpy(&index, p, sizeof index);
        value.number_.nested = &(*nested_)[index];
        return p + sizeof index;
      }
    }
    return p;
  }
  void append_key(std::string_view key);
  void append_value(const app::json& value, std::vector<app::json>& nested);

  std::string fields_;
  std::shared_ptr<const std::vector<app::json>> nested_;  // never changed once made, so copies share it
  std::uint32_t count_ = 0;
};

void to_json(app::json& out, const ServerNode& node);
void from_json(const app::json& in, ServerNode& node);
std::ostream& operator<<(std::ostream& out, const ServerNode& node);

// The name of a field key a node stores as its number, for keys below node_key_count().
std::string_view node_key_name(std::uint8_t id);
std::size_t node_key_count();
// The number a node stores for key; ServerNode::kNamedKey when the key is spelled out.
std::uint8_t node_key_id(std::string_view key);

// Absent, null, false, 0 and "" give ""; anything else its text form, trimmed.
std::string _clean(const app::json& value);
std::string _clean(const FieldValue& value);
// The cleaned field, or "" when the node has no such field.
std::string field(const ServerNode& node, std::string_view key);
// True when text is exactly 8-4-4-4-12 hexadecimal digits.
bool uuid_matches(std::string_view text);
// "vmess", "trojan", "shadowsocks", "hysteria2", otherwise "vless".
std::string node_proto(const ServerNode& node);
// The port as stored, 443 when absent.
std::string port_text(const ServerNode& node);
// The port to connect to: 443 when absent, 0 or unreadable.
int node_port(const ServerNode& node);
// "{ip}:{port}:{protocol}".
std::string _server_key(const ServerNode& node);
// country, else name, else the caller's fallback.
std::string display_name(const ServerNode& node, const std::string& fallback);
// JSON truth value: false, null, 0, "", [] and {} are off.
bool truthy(const app::json& value);
bool truthy(const FieldValue& value);

}  // namespace korvi::nodes
