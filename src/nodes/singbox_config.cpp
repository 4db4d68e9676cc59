/*
 * Turns a sing-box configuration into server nodes. The text is parsed, the list of outbounds is
 * located, and each object in it is either appended as a node, noted in the skipped list, or
 * passed over silently when it is no server to import. The small readers at the top give empty
 * values for absent members, so the conversion can ask for nested settings without checking each
 * level. Only a failed parse or a missing list sets the error.
 */
#include <algorithm>
#include <string>

#include "app/text.h"
#include "nodes/bulk_import.h"
#include "nodes/json_error.h"
#include "nodes/json_input.h"
#include "nodes/node_fields.h"
#include "nodes/number_value.h"

namespace korvi::nodes {

using app::json, app::to_lower_unicode;

namespace {

// The static object outlives the calls, which lets sub() return a reference even when there is
// nothing to point at.
const json& empty_object() {
  static const json empty = json::object();
  return empty;
}

// The member as an object; an empty one when it is missing or of another type.
const json& sub(const json& obj, const char* key) {
  auto it = obj.find(key);
  return (it != obj.end() && it->is_object()) ? *it : empty_object();
}

const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Numbers come back in text form, so a password written as 12345 reads as "12345"; false and 0
// read as "".
std::string text(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v ? _clean(*v) : std::string();
}

bool flag(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v && truthy(*v);
}

// A list is written as its items joined by commas; anything else cleaned.
std::string list_or_text(const json* v) {
  if (!v) return "";
  if (!v->is_array()) return _clean(*v);
  std::string out;
  for (const auto& item : *v) {
    std::string t = _clean(item);
    // Empty items add no comma: ["h2", "", "http/1.1"] gives "h2,http/1.1".
    if (t.empty()) continue;
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

// These kinds, and an outbound without a type, are left out without a note. Any other kind that
// cannot be imported is reported in the skipped list.
bool silent_kind(const std::string& kind) {
  return kind.empty() || kind == "selector" || kind == "urltest" || kind == "direct" || kind == "block" ||
         kind == "dns" || kind == "socks" || kind == "http";
}

// "5000:6000" items as "5000-6000", the way a link writes them; "" when an item is not a range.
std::string port_ranges(const json* v) {
  if (!v) return "";
  std::string out;
  // A single value is wrapped in a list so that the loop handles both forms.
  const json items = v->is_array() ? *v : json::array({*v});
  for (const auto& item : items) {
    std::string t = _clean(item);
    std::replace(t.begin(), t.end(), ':', '-');
    // One bad item discards the whole list, not just itself. ["5000:6000", 443] gives
    // "5000-6000,443", while ["5000:6000", "abc"] gives "".
    if (t.empty() || t.find_first_not_of("0123456789-") != std::string::npos) return "";
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

// Members a server cannot be reached without, beyond the usual ones: a Shadowsocks plugin and
// a Hysteria2 port list. Added only when present.
void read_kept_extras(const json& ob, const std::string& kind, ServerNode& node) {
  if (kind == "shadowsocks") {
    if (std::string plugin = text(ob, "plugin"); !plugin.empty()) {
      append_field(node, "plugin", plugin);
      // The options are stored only along with a plugin, since they mean nothing without one.
      if (std::string opts = text(ob, "plugin_opts"); !opts.empty()) append_field(node, "plugin_opts", opts);
    }
  } else if (kind == "hysteria2") {
    if (std::string ports = port_ranges(member(ob, "server_ports")); !ports.empty())
      append_field(node, "ports", ports);
  }
}

// All checks come before the node is built, so a rejected outbound leaves one note in the skipped
// list and no partial node.
void read_outbound(const json& ob, SingboxImport& out) {
  std::string kind = to_lower_unicode(text(ob, "type"));
  if (silent_kind(kind)) return;
  if (kind != "vless" && kind != "vmess" && kind != "trojan" && kind != "shadowsocks" &&
      kind != "hysteria2") {
    out.skipped.push_back(kind);
    return;
  }
  std::string address = text(ob, "server");
  std::string secret;
  if (kind == "vless" || kind == "vmess") {
    secret = text(ob, "uuid");
    if (address.empty() || !uuid_matches(secret)) {
      out.skipped.push_back(kind + " (неверный uuid/адрес)");
      return;
    }
  } else {
    secret = text(ob, "password");
    // The password kinds accept a uuid member as the secret when no password is given.
    if (secret.empty()) secret = text(ob, "uuid");
    if (address.empty() || secret.empty()) {
      out.skipped.push_back(kind + " (нет адреса/пароля)");
      return;
    }
  }

  // A missing level gives the empty object, and looking inside that gives it again, so without tls
  // both reality and utls are empty too. The references point into ob or the shared empty object,
  // so nothing is copied.
  const json& tls = sub(ob, "tls");
  const json& reality = sub(tls, "reality");
  const json& utls = sub(tls, "utls");
  const json& transport = sub(ob, "transport");
  const json& headers = sub(transport, "headers");
  const json& obfs = sub(ob, "obfs");

  std::string security = "none";
  // Reality is tested before plain TLS because its block sits inside tls, which may be enabled as
  // well. A public key is enough even when the enabled flag is missing.
  if (flag(reality, "enabled") || !text(reality, "public_key").empty()) {
    security = "reality";
  } else if (flag(tls, "enabled")) {
    security = "tls";
  }
  std::string network = to_lower_unicode(text(transport, "type"));
  // No transport means plain TCP, and the "http" transport is stored under the name "h2".
  if (network.empty()) network = "tcp";
  if (network == "http") network = "h2";

  // JSON keys are case-sensitive, so both spellings of the header are tried. The header wins over
  // the transport's own host member.
  std::string host = list_or_text(member(headers, "Host"));
  if (host.empty()) host = list_or_text(member(headers, "host"));
  if (host.empty()) host = list_or_text(member(transport, "host"));

  std::string name = text(ob, "tag");
  std::string fp = text(utls, "fingerprint");

  ServerNode node = new_node(20);
  append_field(node, "name", name.empty() ? "sing-box " + address : name);
  append_field(node, "ip", address);
  append_field(node, "port", whole_port(member(ob, "server_port")));
  append_field(node, "id", secret);
  // The outbound's type goes into "proto", because the node's "type" field holds the transport.
  append_field(node, "proto", kind);
  append_field(node, "sni", text(tls, "server_name"));
  append_field(node, "pbk", text(reality, "public_key"));
  append_field(node, "sid", text(reality, "short_id"));
  append_field(node, "fp", fp.empty() ? "chrome" : fp);
  append_field(node, "flow", text(ob, "flow"));
  append_field(node, "type", network);
  append_field(node, "security", security);
  append_field(node, "host", host);
  append_field(node, "path", text(transport, "path"));
  append_field(node, "serviceName", text(transport, "service_name"));
  append_field(node, "alpn", list_or_text(member(tls, "alpn")));

  if (kind == "trojan") {
    // The secret is already stored as "id"; the password kinds carry it under "password" too.
    append_field(node, "password", secret);
  } else if (kind == "hysteria2") {
    std::string obfs_type = text(obfs, "type");
    append_field(node, "password", secret);
    append_field(node, "obfs", obfs_type.empty() ? "salamander" : obfs_type);
    append_field(node, "obfs_password", text(obfs, "password"));
    const json* insecure = member(tls, "insecure");
    // A missing insecure member is stored as off.
    append_field(node, "insecure", insecure != nullptr && insecure_switch_on(*insecure));
  } else if (kind == "shadowsocks") {
    std::string method = text(ob, "method");
    append_field(node, "password", secret);
    append_field(node, "method", method.empty() ? "aes-256-gcm" : method);
  } else if (kind == "vmess") {
    long long aid = 0;
    // An absent or unreadable alter_id gives 0, and a negative one is raised to 0 below.
    if (const json* v = member(ob, "alter_id")) aid = whole_number(*v).value_or(0);
    append_field(node, "alterId", aid < 0 ? 0 : aid);
    // The outbound's "security" is the vmess cipher here. It needs a field of its own because the
    // node's "security" already holds none, tls or reality.
    append_field(node, "cipher", text(ob, "security"));
  }
  read_kept_extras(ob, kind, node);
  out.nodes.push_back(std::move(node));
}

}  // namespace

SingboxImport parse_singbox_config(std::string_view config_text) {
  SingboxImport out;
  json doc;
  try {
    doc = parse_outside_json(config_text);
  } catch (const std::exception& e) {
    out.error = json_error_text(e);
    return out;
  }
  const json* outbounds = nullptr;
  if (doc.is_object()) {
    outbounds = member(doc, "outbounds");
  } else if (doc.is_array()) {
    // A bare array at the top level is taken as the outbounds list itself.
    outbounds = &doc;
  }
  if (!outbounds || !outbounds->is_array()) {
    out.error = "в конфиге нет списка outbounds";
    return out;
  }
  for (const auto& ob : *outbounds) {
    // Entries that are not objects are passed over without a note.
    if (ob.is_object()) read_outbound(ob, out);
  }
  return out;
}

}  // namespace korvi::nodes
