#include "cores/node_fields.h"

#include <charconv>
#include <cmath>

#include "app/text.h"

namespace korvi::cores {

using app::equal_lower, app::split_ws_views, app::to_lower_unicode, app::trim_view;
using nodes::FieldValue, nodes::ServerNode, nodes::_clean, nodes::node_key_count, nodes::node_key_name,
    nodes::truthy;

namespace {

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
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (9'000'000'000'000'000'000LL - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// A number's fraction is cut off, as the node readers do (8443.7 is port 8443); a text must be
// digits only.
std::optional<long long> whole_number(const FieldValue* v) {
  using Kind = FieldValue::Kind;
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case Kind::null:
    case Kind::boolean:
      return std::nullopt;
    case Kind::floating: {
      double d = v->floating();
      if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
      return static_cast<long long>(std::trunc(d));
    }
    case Kind::text:
      return parse_whole(trim_view(v->text()));
    case Kind::integer:
    case Kind::unsigned_integer: {
      // The same text the value would be cleaned to, without making it.
      char buf[24];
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
bool blank(const FieldValue* v) {
  using Kind = FieldValue::Kind;
  if (!v) return true;
  switch (v->kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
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
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool switch_on(const FieldValue* v) {
  if (!v) return false;
  if (v->is_text()) {
    std::string_view t = trim_view(v->text());
    return equal_ascii_lower(t, "true") || equal_ascii_lower(t, "1") || equal_ascii_lower(t, "yes") ||
           equal_ascii_lower(t, "on");
  }
  return truthy(*v);
}

}  // namespace

std::string_view NodeFields::clean(const FieldValue* value) {
  if (!value) return {};
  if (value->is_text()) return trim_view(value->text());
  return owned_.emplace_front(_clean(*value));
}

NodeFields::NodeFields(const ServerNode& node) {
  FieldValue values[K_COUNT];
  const FieldValue* f[K_COUNT] = {};
  node.for_each_field_id([&](std::uint8_t field_id, std::string_view k, const FieldValue& v) {
    const Key key = key_of(field_id, k);
    // The first of repeated keys, as a search finds it.
    if (key != K_NONE && !f[key]) {
      values[key] = v;
      f[key] = &values[key];
    }
  });
  address = clean(f[K_IP]);
  if (address.empty()) address = clean(f[K_ADDRESS]);

  if (blank(f[K_PORT])) {
    port = 443;
  } else if (auto v = whole_number(f[K_PORT])) {
    // A port the cores cannot use is reported here instead of as a core start failure.
    if (*v == 0) {
      port = 443;
    } else if (*v >= 1 && *v <= 65535) {
      port = static_cast<int>(*v);
    }
  }

  proto = "vless";
  const std::string proto_text = to_lower_unicode(clean(f[K_PROTO]));
  for (std::string_view known : {"vmess", "trojan", "shadowsocks", "hysteria2"}) {
    if (proto_text == known) proto = known;
  }

  network = to_lower_unicode(clean(f[K_TYPE]));
  if (network.empty()) {
    network = "tcp";
  } else if (network == "http" || network == "h2c") {
    network = "h2";
  } else if (network == "splithttp") {
    network = "xhttp";
  }

  pbk = clean(f[K_PBK]);
  security = to_lower_unicode(clean(f[K_SECURITY]));
  if (security.empty()) security = pbk.empty() ? "none" : "reality";

  id = clean(f[K_ID]);
  password = clean(f[K_PASSWORD]);
  if (password.empty()) password = id;
  alter_id = whole_number(f[K_ALTER_ID]).value_or(0);
  if (alter_id < 0) alter_id = 0;

  fp = clean(f[K_FP]);
  host = clean(f[K_HOST]);
  path = clean(f[K_PATH]);
  service_name = clean(f[K_SERVICE_NAME]);
  mode = clean(f[K_MODE]);
  sni = clean(f[K_SNI]);
  sid = clean(f[K_SID]);
  spider_x = clean(f[K_SPIDER_X]);
  alpn = clean(f[K_ALPN]);
  cipher = clean(f[K_CIPHER]);
  method = clean(f[K_METHOD]);
  flow = clean(f[K_FLOW]);
  obfs = clean(f[K_OBFS]);
  obfs_password = clean(f[K_OBFS_PASSWORD]);
  header_type = clean(f[K_HEADER_TYPE]);
  if (equal_ascii_lower(header_type, "none")) header_type = {};
  seed = clean(f[K_SEED]);
  ports = clean(f[K_PORTS]);
  pin_sha256 = clean(f[K_PIN_SHA256]);
  plugin = clean(f[K_PLUGIN]);
  plugin_opts = clean(f[K_PLUGIN_OPTS]);

  multi_mode = switch_on(f[K_MULTI_MODE]);
  allow_insecure = switch_on(f[K_ALLOW_INSECURE]);
  insecure = switch_on(f[K_INSECURE]);
}

std::string_view node_flow(const NodeFields& node) {
  if (node.flow.empty() || equal_lower(node.flow, "none")) return {};
  if (node.network != "tcp" && node.network != "raw") return {};
  return node.flow;
}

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

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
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
