/*
 * Turns a server node, given as a ServerNode or as flat JSON text, into the trimmed, defaulted
 * fields of NodeFields. Both ways in feed each key and value to Found::add, which files them under
 * a Key number, and then call take(), so equal input gives equal fields whichever way it came.
 * take() does all the interpreting: defaults, aliases, number ranges and switches. Texts travel as
 * views into the source, which must stay alive while they are used; values that had to be
 * converted to text are kept in owned_. The free functions at the end work on finished fields and
 * list texts.
 */
#include "cores/node_fields.h"

#include <charconv>
#include <cmath>

#include "app/text.h"
#include "nodes/fast_json.h"

namespace korvi::cores {

using app::equal_lower, app::split_ws_views, app::to_lower_unicode, app::trim_view;
using nodes::FieldValue, nodes::ServerNode, nodes::_clean, nodes::fast_flat_fields, nodes::node_key_count,
    nodes::node_key_name, nodes::truthy;

namespace {

// The values index Found's arrays and are bit positions in its masks, so they run from 0 without
// gaps and K_COUNT stays right after the last real key. A new key also needs its name in key_of(),
// under the case for its length.
enum Key : int {
  K_IP,
  K_ADDRESS,
  K_PORT,
  K_PROTO,
  K_TYPE,
  K_SECURITY,
  K_ID,
  K_PASSWORD,
  K_ALTER_ID,
  K_PBK,
  K_FP,
  K_HOST,
  K_PATH,
  K_SERVICE_NAME,
  K_MODE,
  K_SNI,
  K_SID,
  K_SPIDER_X,
  K_ALPN,
  K_CIPHER,
  K_METHOD,
  K_FLOW,
  K_OBFS,
  K_OBFS_PASSWORD,
  K_MULTI_MODE,
  K_ALLOW_INSECURE,
  K_INSECURE,
  K_HEADER_TYPE,
  K_SEED,
  K_PORTS,
  K_PIN_SHA256,
  K_PLUGIN,
  K_PLUGIN_OPTS,
  K_COUNT,
  K_NONE = -1
};

// One pass over the node's keys instead of a search per field.
Key key_of(std::string_view k) {
  // The length picks the few names worth comparing; a name listed under the wrong length would
  // never match. Case counts: "alterid" is not "alterId" and gives K_NONE.
  switch (k.size()) {
    case 2:
      if (k == "ip") return K_IP;
      if (k == "id") return K_ID;
      if (k == "fp") return K_FP;
      break;
    case 3:
      if (k == "sni") return K_SNI;
      if (k == "pbk") return K_PBK;
      if (k == "sid") return K_SID;
      break;
    case 4:
      if (k == "port") return K_PORT;
      if (k == "type") return K_TYPE;
      if (k == "host") return K_HOST;
      if (k == "path") return K_PATH;
      if (k == "mode") return K_MODE;
      if (k == "alpn") return K_ALPN;
      if (k == "flow") return K_FLOW;
      if (k == "obfs") return K_OBFS;
      if (k == "seed") return K_SEED;
      break;
    case 5:
      if (k == "proto") return K_PROTO;
      if (k == "ports") return K_PORTS;
      break;
    case 6:
      if (k == "cipher") return K_CIPHER;
      if (k == "method") return K_METHOD;
      if (k == "plugin") return K_PLUGIN;
      break;
    case 7:
      if (k == "address") return K_ADDRESS;
      if (k == "alterId") return K_ALTER_ID;
      if (k == "spiderX") return K_SPIDER_X;
      break;
    case 8:
      if (k == "security") return K_SECURITY;
      if (k == "password") return K_PASSWORD;
      if (k == "insecure") return K_INSECURE;
      break;
    case 9:
      if (k == "multiMode") return K_MULTI_MODE;
      if (k == "pinSHA256") return K_PIN_SHA256;
      break;
    case 11:
      if (k == "serviceName") return K_SERVICE_NAME;
      if (k == "plugin_opts") return K_PLUGIN_OPTS;
      break;
    case 10:
      if (k == "headerType") return K_HEADER_TYPE;
      break;
    case 13:
      if (k == "allowInsecure") return K_ALLOW_INSECURE;
      if (k == "obfs_password") return K_OBFS_PASSWORD;
      break;
    default:
      break;
  }
  return K_NONE;
}

// The builders' key for each key number a node stores.
struct KeyTable {
  // Covers every value of a one-byte id, so the lookup needs no range check; ids from
  // node_key_count() up give K_NONE. A signed char is enough for the key numbers and for -1.
  signed char by_id[256];
  KeyTable() {
    for (int id = 0; id < 256; ++id) {
      by_id[id] = static_cast<std::size_t>(id) < node_key_count()
                      ? static_cast<signed char>(key_of(node_key_name(static_cast<std::uint8_t>(id))))
                      : static_cast<signed char>(K_NONE);
    }
  }
};

Key key_of(std::uint8_t id, std::string_view name) {
  // Built once, at the first call. A key that carries kNamedKey is matched by its name; for other
  // ids the name is not looked at.
  static const KeyTable table;
  if (id == ServerNode::kNamedKey) return key_of(name);
  return static_cast<Key>(table.by_id[id]);
}

// Whole number from a cleaned text: optional sign, then decimal digits only.
std::optional<long long> parse_whole(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // A lone sign is no number.
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so v never passes 9e18 and neither the next line nor the final
    // negation can overflow. With v at 900000000000000000 a further 0 is accepted (the limit is
    // exactly v), and a further 1 is refused.
    if (v > (9'000'000'000'000'000'000LL - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// Left without a value until written: a node sets few of the keys, and clearing room for all of
// them costs more than reading the node.
template <class T>
union Slot {
  // Readable only after a write, which Found records in its masks. T needs a trivial destructor,
  // or the union's own would be deleted and Found could not be created.
  T value;
  Slot() {}
};

}  // namespace

// The builders' fields of a node, found in one pass. Texts, the usual kind, are kept as views;
// other values as they are.
class detail::Found {
 public:
  void add(std::uint8_t field_id, std::string_view k, const FieldValue& v) {
    const Key key = key_of(field_id, k);
    // The first of repeated keys, as a search finds it.
    if (key == K_NONE || has(key)) return;
    // Set for a null value too, so a null that comes first still hides a later repeat of its key.
    seen_ |= bit(key);
    if (v.is_text()) {
      texts_ |= bit(key);
      text_[key].value = v.text();
    } else {
      other_[key].value = v;
    }
  }
  bool has(Key key) const { return (seen_ & bit(key)) != 0; }
  bool is_text(Key key) const { return (texts_ & bit(key)) != 0; }
  // Valid only when is_text(key) holds; other() only when has(key) holds and is_text(key) does
  // not. Reading the wrong array would give a slot that was never written.
  std::string_view text(Key key) const { return text_[key].value; }
  const FieldValue& other(Key key) const { return other_[key].value; }

 private:
  static std::uint64_t bit(Key key) { return std::uint64_t{1} << key; }
  std::uint64_t seen_ = 0, texts_ = 0;
  Slot<std::string_view> text_[K_COUNT];
  Slot<FieldValue> other_[K_COUNT];
};
// bit() shifts a 64-bit one by the key number, and a shift of 64 or more is undefined.
static_assert(K_COUNT <= 64);

namespace {

using detail::Found;

// A number's fraction is cut off, as the node readers do (8443.7 is port 8443); a text must be
// digits only.
std::optional<long long> whole_number(const Found& found, Key key) {
  using Kind = FieldValue::Kind;
  // Absent, unreadable and out-of-range values all give nullopt; the caller picks the default.
  if (!found.has(key)) return std::nullopt;
  if (found.is_text(key)) return parse_whole(trim_view(found.text(key)));
  const FieldValue* v = &found.other(key);
  switch (v->kind()) {
    case Kind::null:
    case Kind::boolean:
    case Kind::text:
      return std::nullopt;
    case Kind::floating: {
      double d = v->floating();
      // Checked before the cast, since converting NaN, infinity or a value outside long long is
      // undefined.
      if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
      return static_cast<long long>(std::trunc(d));
    }
    case Kind::integer:
    case Kind::unsigned_integer: {
      // The same text the value would be cleaned to, without making it.
      char buf[24];
      // Twenty characters hold the longest 64-bit number, sign included. Unsigned values above
      // 9e18 fit the buffer but are then refused by parse_whole().
      auto end = v->kind() == Kind::unsigned_integer
                     ? std::to_chars(buf, buf + sizeof buf, v->unsigned_integer()).ptr
                     : std::to_chars(buf, buf + sizeof buf, v->integer()).ptr;
      return parse_whole(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    }
    case Kind::nested:
      return parse_whole(_clean(*v));
  }
  return std::nullopt;
}

// Whether field() would give "" for the value.
bool blank(const Found& found, Key key) {
  using Kind = FieldValue::Kind;
  if (!found.has(key)) return true;
  if (found.is_text(key)) return trim_view(found.text(key)).empty();
  const FieldValue* v = &found.other(key);
  switch (v->kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      // false counts as blank just as 0 does, so a port of false gets the default port. true is
      // not blank, yet whole_number() refuses it.
      return !v->boolean();
    case Kind::floating:
      return v->floating() == 0.0;
    case Kind::integer:
      return v->integer() == 0;
    case Kind::unsigned_integer:
      return v->unsigned_integer() == 0;
    case Kind::text:
      return trim_view(v->text()).empty();
    case Kind::nested:
      return false;  // a list or object is written out, never blank
  }
  return false;
}

// ASCII case only, as a switch's words are.
bool equal_ascii_lower(std::string_view text, std::string_view lower_word) {
  // Equal lengths make indexing lower_word with i valid below. lower_word itself must already be
  // lower case, as only text is folded.
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower_word[i]) return false;
  }
  return true;
}

// An absent key is off. A text is on only for the four words below, in any ASCII case and with
// outer whitespace trimmed: "Yes" is on, "2" is off.
bool switch_on(const Found& found, Key key) {
  if (!found.has(key)) return false;
  if (found.is_text(key)) {
    std::string_view t = trim_view(found.text(key));
    return equal_ascii_lower(t, "true") || equal_ascii_lower(t, "1") || equal_ascii_lower(t, "yes") ||
           equal_ascii_lower(t, "on");
  }
  return truthy(found.other(key));
}

// Unicode lower case; ASCII, the usual case, without the full mapping.
std::string lower(std::string_view text) {
  // A single byte outside ASCII sends the whole text through the full mapping.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return to_lower_unicode(text);
  }
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace

NodeFields::NodeFields(const ServerNode& node) {
  Found f;
  node.for_each_field_id(
      [&](std::uint8_t field_id, std::string_view k, const FieldValue& v) { f.add(field_id, k, v); });
  take(f);
}

bool NodeFields::read_flat_json(std::string_view text) {
  Found f;
  // Captures nothing; the Found being filled comes back through the untyped pointer.
  const auto add = [](void* found, std::uint8_t field_id, std::string_view k, const FieldValue& v) {
    static_cast<Found*>(found)->add(field_id, k, v);
  };
  // take() runs only after a successful read, so on false the fields keep what they held and the
  // partly filled Found is dropped.
  if (!fast_flat_fields(text, add, &f)) return false;
  take(f);
  return true;
}

void NodeFields::take(const Found& f) {
  const auto clean = [&](Key key) -> std::string_view {
    if (!f.has(key)) return {};
    if (f.is_text(key)) return trim_view(f.text(key));
    // The view must outlive this call, so the converted string is stored in owned_. Adding to
    // owned_ must not move earlier strings, because a short string may keep its bytes inside the
    // object itself.
    return owned_.emplace_front(_clean(f.other(key)));
  };
  address = clean(K_IP);
  // "ip" wins over "address", which counts only when the first is absent or blank.
  if (address.empty()) address = clean(K_ADDRESS);

  // Absent, blank and zero ports become 443. A value that is no whole number or lies outside 1 to
  // 65535, such as "abc" or 70000, leaves port as it was before this call.
  if (blank(f, K_PORT)) {
    port = 443;
  } else if (auto v = whole_number(f, K_PORT)) {
    // A port the cores cannot use is reported here instead of as a core start failure.
    if (*v == 0) {
      // Reached by the text "0", which is not blank as a text but means the same as the number 0.
      port = 443;
    } else if (*v >= 1 && *v <= 65535) {
      port = static_cast<int>(*v);
    }
  }

  // Stays "vless" for any word not in the list below. Assigning the list's own literal, not
  // proto_text, keeps proto independent of that local string.
  proto = "vless";
  const std::string proto_text = lower(clean(K_PROTO));
  for (std::string_view known : {"vmess", "trojan", "shadowsocks", "hysteria2"}) {
    if (proto_text == known) proto = known;
  }

  // Aliases are folded into one name here; other names, "raw" among them, pass on in lower case.
  network = lower(clean(K_TYPE));
  if (network.empty()) {
    network = "tcp";
  } else if (network == "http" || network == "h2c") {
    network = "h2";
  } else if (network == "splithttp") {
    network = "xhttp";
  }

  pbk = clean(K_PBK);
  security = lower(clean(K_SECURITY));
  // Needs pbk to be read first: a node with a pbk but no stated security is taken as "reality",
  // one with neither as "none".
  if (security.empty()) security = pbk.empty() ? "none" : "reality";

  id = clean(K_ID);
  password = clean(K_PASSWORD);
  // Must follow the reading of both fields; a node that gives only an id uses it as its password.
  if (password.empty()) password = id;
  alter_id = whole_number(f, K_ALTER_ID).value_or(0);
  if (alter_id < 0) alter_id = 0;

  fp = clean(K_FP);
  host = clean(K_HOST);
  path = clean(K_PATH);
  service_name = clean(K_SERVICE_NAME);
  mode = clean(K_MODE);
  sni = clean(K_SNI);
  sid = clean(K_SID);
  spider_x = clean(K_SPIDER_X);
  alpn = clean(K_ALPN);
  cipher = clean(K_CIPHER);
  method = clean(K_METHOD);
  flow = clean(K_FLOW);
  obfs = clean(K_OBFS);
  obfs_password = clean(K_OBFS_PASSWORD);
  header_type = clean(K_HEADER_TYPE);
  // "none" in any ASCII case becomes empty, so later code has one form of "no header" to test.
  if (equal_ascii_lower(header_type, "none")) header_type = {};
  seed = clean(K_SEED);
  ports = clean(K_PORTS);
  pin_sha256 = clean(K_PIN_SHA256);
  plugin = clean(K_PLUGIN);
  plugin_opts = clean(K_PLUGIN_OPTS);

  multi_mode = switch_on(f, K_MULTI_MODE);
  allow_insecure = switch_on(f, K_ALLOW_INSECURE);
  insecure = switch_on(f, K_INSECURE);
}

std::string_view node_flow(const NodeFields& node) {
  if (node.flow.empty() || equal_lower(node.flow, "none")) return {};
  // take() has already lowered the network and filled in "tcp", so exact comparison is enough. A
  // flow on "grpc", for example, is dropped and "" returned.
  if (node.network != "tcp" && node.network != "raw") return {};
  return node.flow;
}

// Splits at commas and at whitespace: "a b,c" gives a, b and c. The items are views into text,
// which must outlive them.
std::vector<std::string_view> split_list(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    for (std::string_view item : split_ws_views(text.substr(start, comma - start))) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

// Splits at commas only and trims the ends, so "a b, c" gives "a b" and "c". The items are views
// into text here too.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The <= admits the empty piece after a trailing comma: for "a," the second round starts at 2,
  // finds nothing to add, and sets start to 3, which ends the loop. An empty text takes one round
  // and gives an empty list.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = trim_view(text.substr(start, comma - start));
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

}  // namespace korvi::cores
