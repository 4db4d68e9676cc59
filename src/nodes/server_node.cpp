#include "nodes/server_node.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

#include "app/text.h"

namespace korvi::nodes {

using app::json, app::to_lower_unicode, app::trim_view, app::trim_ws;

namespace {

// Keys stored as their number; the first ones are a link record's keys, in its order.
constexpr std::string_view kKeyNames[] = {
    "name",          "ip",      "port",          "id",        "password", "method",
    "proto",         "alterId", "sni",           "pbk",       "sid",      "fp",
    "flow",          "type",    "security",      "host",      "path",     "serviceName",
    "mode",          "obfs",    "obfs_password", "insecure",  "alpn",     "spiderX",
    "headerType",    "seed",    "ports",         "pinSHA256", "plugin",   "plugin_opts",
    "cipher",        "country", "flag",          "source",    "address",  "multiMode",
    "allowInsecure",
};
constexpr std::uint8_t kInlineKey = ServerNode::kNamedKey;
// A key number must fit in one byte and differ from the marker for spelled-out keys, so the table
// has to stay shorter than 255 entries.
static_assert(std::size(kKeyNames) < kInlineKey);

// The key numbers in an open-addressed table: every field a reader adds looks its key up, so a
// key costs one or two compares instead of a pass over the names.
constexpr std::size_t kKeySlots = 128;

constexpr std::size_t key_slot(std::string_view key) {
  if (key.empty()) return 0;
  return (key.size() + static_cast<unsigned char>(key.front()) * 8u +
          static_cast<unsigned char>(key.back()) * 4u) &
         (kKeySlots - 1);
}

// Each slot holds its name's bytes, so that a lookup reads one slot and the key, nothing else.
struct KeySlot {
  std::uint8_t id = kInlineKey;  // kInlineKey for an empty slot
  std::uint8_t size = 0;
  char name[14] = {};
};
struct KeySlots {
  KeySlot slot[kKeySlots];
  constexpr KeySlots() {
    for (std::size_t i = 0; i < std::size(kKeyNames); ++i) {
      std::size_t at = key_slot(kKeyNames[i]);
      while (slot[at].id != kInlineKey) at = (at + 1) & (kKeySlots - 1);
      slot[at].id = static_cast<std::uint8_t>(i);
      slot[at].size = static_cast<std::uint8_t>(kKeyNames[i].size());
      for (std::size_t k = 0; k < kKeyNames[i].size(); ++k) slot[at].name[k] = kKeyNames[i][k];
    }
  }
};
static_assert(std::size(kKeyNames) < kKeySlots);
constexpr KeySlots kSlots;
static_assert([] {
  for (std::string_view name : kKeyNames) {
    if (name.size() > sizeof(KeySlot::name)) return false;
  }
  return true;
}());

std::uint8_t key_id(std::string_view key) {
  for (std::size_t at = key_slot(key);; at = (at + 1) & (kKeySlots - 1)) {
    const KeySlot& slot = kSlots.slot[at];
    if (slot.id == kInlineKey) return kInlineKey;
    if (slot.size == key.size()) {
      // Inline: keys are a few bytes, where a call to memcmp costs more than the compare.
      std::size_t i = 0;
      while (i < key.size() && slot.name[i] == key[i]) ++i;
      if (i == key.size()) return slot.id;
    }
  }
}

// Copies raw bytes, since a value can start at an unaligned offset. The byte order is the
// machine's own.
template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

template <class T>
T take(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// Precondition: id is below node_key_count(). The marker for spelled-out keys would index past the
// table.
std::string_view node_key_name(std::uint8_t id) {
  return kKeyNames[id];
}

std::size_t node_key_count() {
  return std::size(kKeyNames);
}

std::uint8_t node_key_id(std::string_view key) {
  return key_id(key);
}

// The result owns its data, while the FieldValue itself only points into the node for texts and
// nested values.
json FieldValue::to_json() const {
  switch (kind_) {
    case Kind::text:
      return std::string(text_);
    case Kind::integer:
      return number_.integer;
    case Kind::boolean:
      return number_.boolean;
    case Kind::unsigned_integer:
      return number_.unsigned_integer;
    case Kind::floating:
      return number_.floating;
    case Kind::null:
      return nullptr;
    case Kind::nested:
      return *number_.nested;
  }
  return nullptr;
}

ServerNode::ServerNode(const json& value) {
  if (!value.is_object()) return;
  const auto& members = value.get_ref<const json::object_t&>();
  std::vector<json> nested;
  for (const auto& [key, v] : members) {
    append_key(key);
    append_value(v, nested);
    ++count_;
  }
  // Shared and const only once filled; a node without lists or objects keeps a null pointer and
  // needs no second allocation.
  if (!nested.empty()) nested_ = std::make_shared<const std::vector<json>>(std::move(nested));
}

// The bytes are taken as they are: count must equal the number of fields in them, and none may be
// of the nested kind, because nested_ stays null here.
ServerNode ServerNode::from_fields(std::string fields, std::size_t count) {
  ServerNode node;
  node.fields_ = std::move(fields);
  node.count_ = static_cast<std::uint32_t>(count);
  return node;
}

// "port" takes the single byte 2, while an unlisted key such as "foo" takes 1 + 4 + 3 = 8 bytes:
// marker, length and characters.
void ServerNode::append_key(std::string_view key) {
  const std::uint8_t id = key_id(key);
  fields_.push_back(static_cast<char>(id));
  if (id == kInlineKey) {
    put(fields_, static_cast<std::uint32_t>(key.size()));
    fields_.append(key);
  }
}

// Writes the kind byte and then the value, in exactly the layout read_value expects; the two must
// change together. The text "ws" takes 1 + 4 + 2 = 7 bytes.
void ServerNode::append_value(const json& v, std::vector<json>& nested) {
  using Kind = FieldValue::Kind;
  switch (v.type()) {
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      fields_.push_back(static_cast<char>(Kind::text));
      put(fields_, static_cast<std::uint32_t>(s.size()));
      fields_.append(s);
      return;
    }
    case json::value_t::number_integer:
      fields_.push_back(static_cast<char>(Kind::integer));
      put(fields_, v.get<std::int64_t>());
      return;
    case json::value_t::boolean:
      fields_.push_back(static_cast<char>(Kind::boolean));
      fields_.push_back(v.get<bool>() ? '\1' : '\0');
      return;
    case json::value_t::number_unsigned:
      fields_.push_back(static_cast<char>(Kind::unsigned_integer));
      put(fields_, v.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      fields_.push_back(static_cast<char>(Kind::floating));
      put(fields_, v.get<double>());
      return;
    case json::value_t::null:
      fields_.push_back(static_cast<char>(Kind::null));
      return;
    default:
      fields_.push_back(static_cast<char>(Kind::nested));
      // The index is written before the push, so it names the entry about to be added.
      put(fields_, static_cast<std::uint32_t>(nested.size()));
      nested.push_back(v);
      return;
  }
}

// A numbered key views the static table, but a spelled-out key views the buffer and is valid only
// until the node changes.
std::size_t ServerNode::read_field(std::size_t at, std::string_view& key, FieldValue& value) const {
  const char* p = fields_.data() + at;
  const auto id = static_cast<std::uint8_t>(*p++);
  if (id == kInlineKey) {
    const auto length = take<std::uint32_t>(p);
    p += sizeof length;
    key = std::string_view(p, length);
    p += length;
  } else {
    key = kKeyNames[id];
  }
  p = read_value(p, value);
  return static_cast<std::size_t>(p - fields_.data());
}

// Fields vary in length, so each one before the match has to be read to find the next. The
// returned value points into this node and must not outlive it or a change to it.
std::optional<FieldValue> ServerNode::find_field(std::string_view key) const {
  std::size_t at = 0;
  std::string_view k;
  FieldValue value;
  for (std::uint32_t i = 0; i < count_; ++i) {
    at = read_field(at, k, value);
    if (k == key) return value;
  }
  return std::nullopt;
}

std::optional<json> ServerNode::get(std::string_view key) const {
  if (auto v = find_field(key)) return v->to_json();
  return std::nullopt;
}

// A stored null and an absent field look the same here; contains() tells them apart.
const json ServerNode::operator[](std::string_view key) const {
  if (auto v = find_field(key)) return v->to_json();
  return nullptr;
}

json ServerNode::to_json() const {
  json out = json::object();
  auto& members = out.get_ref<json::object_t&>();
  members.reserve(count_);
  // Members are added directly, without a search for an existing key, so this relies on the keys
  // being unique.
  for_each_field([&members](std::string_view key, const FieldValue& value) {
    members.emplace_back(std::string(key), value.to_json());
  });
  return out;
}

void ServerNode::set(std::string_view key, const json& value) {
  if (!contains(key)) {
    append(key, value);
    return;
  }
  // A new value may need a different number of bytes, so the node is rebuilt instead of patched.
  // This invalidates every FieldValue read from it earlier.
  json object = to_json();
  object[std::string(key)] = value;
  *this = ServerNode(object);
}

// Does not look for an existing key: a second field of the same name would stay hidden behind the
// first in find_field.
void ServerNode::append(std::string_view key, const json& value) {
  // Works on a copy, because other nodes may share the vector.
  std::vector<json> nested = nested_ ? *nested_ : std::vector<json>();
  const std::size_t before = nested.size();
  append_key(key);
  append_value(value, nested);
  ++count_;
  // A plain value leaves the vector as it was, so the sharing with other copies is kept.
  if (nested.size() != before) nested_ = std::make_shared<const std::vector<json>>(std::move(nested));
}

void ServerNode::append_text(std::string_view key, std::string_view text) {
  append_text(key_id(key), key, text);
}

void ServerNode::append_text(std::uint8_t key_number, std::string_view key, std::string_view text) {
  // The field's bytes in one step: the readers add a node's fields this way.
  const bool named = key_number == kInlineKey;
  const std::size_t at = fields_.size();
  fields_.resize(at + 1 + (named ? sizeof(std::uint32_t) + key.size() : 0) + 1 + sizeof(std::uint32_t) +
                 text.size());
  char* p = fields_.data() + at;
  *p++ = static_cast<char>(key_number);
  if (named) {
    const auto length = static_cast<std::uint32_t>(key.size());
    std::memcpy(p, &length, sizeof length);
    p += sizeof length;
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    p += key.size();
  }
  *p++ = static_cast<char>(FieldValue::Kind::text);
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(p, &length, sizeof length);
  p += sizeof length;
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  ++count_;
}

bool ServerNode::erase(std::string_view key) {
  if (!contains(key)) return false;
  json object = to_json();
  object.erase(std::string(key));
  *this = ServerNode(object);
  return true;
}

bool operator==(const ServerNode& a, const ServerNode& b) {
  // The same layout is the same object; otherwise compare as JSON, where 1 equals 1.0.
  if (a.count_ == b.count_ && a.fields_ == b.fields_ && !a.nested_ && !b.nested_) return true;
  // Nodes with nested values end up here even when their buffers match, because the buffers hold
  // only indexes and not the contents.
  return a.to_json() == b.to_json();
}

// This and from_json are the hooks the JSON library finds by argument-dependent lookup, which lets
// nodes convert inside its own containers and get calls.
void to_json(json& out, const ServerNode& node) {
  out = node.to_json();
}

void from_json(const json& in, ServerNode& node) {
  node = ServerNode(in);
}

std::ostream& operator<<(std::ostream& out, const ServerNode& node) {
  // The replace handler turns ill-formed UTF-8 into U+FFFD, where the default one would throw.
  return out << node.to_json().dump(-1, ' ', false, json::error_handler_t::replace);
}

// Only the number 0 becomes empty; the text "0" stays "0". Lists and objects give their JSON text,
// so an empty list gives "[]".
std::string _clean(const json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "";
  if (value.is_number_integer() || value.is_number_unsigned()) {
    if (value == 0) return "";
    return value.dump();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d == 0.0) return "";
    return value.dump();
  }
  if (value.is_string()) return trim_ws(value.get_ref<const std::string&>());
  return trim_ws(value.dump());
}

// Handles the common kinds without building a JSON value; floats and nested values take the JSON
// overload for their text form.
std::string _clean(const FieldValue& value) {
  using Kind = FieldValue::Kind;
  switch (value.kind()) {
    case Kind::text:
      return std::string(trim_view(value.text()));
    case Kind::integer:
      return value.integer() == 0 ? "" : std::to_string(value.integer());
    case Kind::unsigned_integer:
      return value.unsigned_integer() == 0 ? "" : std::to_string(value.unsigned_integer());
    case Kind::boolean:
      return value.boolean() ? "True" : "";
    case Kind::null:
      return "";
    case Kind::floating:
    case Kind::nested:
      return _clean(value.to_json());
  }
  return "";
}

std::string field(const ServerNode& node, std::string_view key) {
  auto v = node.find_field(key);
  return v ? _clean(*v) : std::string();
}

bool uuid_matches(std::string_view text) {
  // Hex digits everywhere but the four dashes of the 8-4-4-4-12 form.
  static constexpr auto kHex = [] {
    std::array<bool, 256> hex{};
    for (int c = '0'; c <= '9'; ++c) hex[c] = true;
    // In ASCII an upper-case letter lies 32 below its lower-case one.
    for (int c = 'a'; c <= 'f'; ++c) hex[c] = hex[c - 32] = true;
    return hex;
  }();
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return false;
  bool ok = true;
  for (std::size_t i = 0; i < 36; ++i) {
    // The cast keeps the index within 0-255 for bytes above 127.
    if (i != 8 && i != 13 && i != 18 && i != 23) ok &= kHex[static_cast<unsigned char>(text[i])];
  }
  return ok;
}

std::string node_proto(const ServerNode& node) {
  // Case and surrounding white space do not matter: " VMess " gives "vmess".
  std::string p = to_lower_unicode(field(node, "proto"));
  if (p == "vmess" || p == "trojan" || p == "shadowsocks" || p == "hysteria2") return p;
  return "vless";
}

std::string port_text(const ServerNode& node) {
  auto v = node.find_field("port");
  if (!v) return "443";
  if (v->is_text()) return std::string(v->text());
  if (v->kind() == FieldValue::Kind::floating) {
    double d = v->floating();
    // A whole float loses its fraction, so 8443.0 gives "8443"; below 1e15 the cast is exact.
    if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return v->to_json().dump();
}

int node_port(const ServerNode& node) {
  std::string p = field(node, "port");
  if (p.empty()) return 443;
  try {
    std::size_t used = 0;
    long v = std::stol(p, &used);
    // stol stops at the first character it cannot use: "8443x" has used = 4 against a size of 5
    // and gives 443. Text without digits or out of range throws and ends in the catch.
    if (used != p.size() || v <= 0 || v > 65535) return 443;
    return static_cast<int>(v);
  } catch (...) {
    return 443;
  }
}

// Built from the port's text, so a node without a port and one that stores 443 get the same key if
// address and protocol agree.
std::string _server_key(const ServerNode& node) {
  return field(node, "ip") + ":" + port_text(node) + ":" + node_proto(node);
}

std::string display_name(const ServerNode& node, const std::string& fallback) {
  std::string c = field(node, "country");
  if (!c.empty()) return c;
  std::string n = field(node, "name");
  if (!n.empty()) return n;
  return fallback;
}

bool truthy(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value != 0;
  // A text counts by its length alone, so "0" and "false" are on.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

bool truthy(const FieldValue& value) {
  using Kind = FieldValue::Kind;
  switch (value.kind()) {
    case Kind::text:
      return !value.text().empty();
    case Kind::integer:
      return value.integer() != 0;
    case Kind::unsigned_integer:
      return value.unsigned_integer() != 0;
    case Kind::floating:
      return value.floating() != 0;
    case Kind::boolean:
      return value.boolean();
    case Kind::null:
      return false;
    case Kind::nested:
      return truthy(value.nested());
  }
  return false;
}

}  // namespace korvi::nodes
