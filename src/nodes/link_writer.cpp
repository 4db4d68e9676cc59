/*
 * Turns a stored node into the share link for its protocol. build_vless_uri first collects the
 * values the formats have in common, with defaults filled in, then hands them and the node to one
 * writer, which reads its remaining fields from the node itself. The VMess writer packs everything
 * into base64 JSON; the others build a URI from user part, host, port, optional query and a label
 * after "#". The node is only read, and no state is kept between calls.
 */
#include "nodes/link_writer.h"

#include <optional>
#include <string>
#include <vector>

#include "app/text.h"
#include "nodes/base64.h"
#include "nodes/node_fields.h"
#include "nodes/number_value.h"
#include "nodes/percent.h"

namespace korvi::nodes {

using app::json, app::to_lower_unicode;

namespace {

// The fields differ in how ready they are for a link: host already has its brackets and label is
// already percent-encoded, so writers append both as they stand, while id is still raw text.
struct Common {
  std::string host;  // as it goes into the authority
  std::string id;
  int port = 443;
  std::string network;
  std::string security;
  std::string label;
};

std::string lower(const std::string& text) {
  return to_lower_unicode(text);
}

Common common_values(const ServerNode& node) {
  Common c;
  std::string ip = field(node, "ip");
  // An IPv6 literal is stored bare; a link needs it in brackets to be read back.
  c.host = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
  c.id = field(node, "id");
  // Kept in a named local because whole_port receives a pointer into it; a missing port is passed
  // as nullptr.
  const std::optional<json> port = node.get("port");
  c.port = whole_port(port ? &*port : nullptr);
  // Lower-cased here because the writers compare network and security with lower-case literals.
  c.network = lower(field(node, "type"));
  if (c.network.empty()) c.network = "tcp";
  c.security = lower(field(node, "security"));
  // With no security named, a public key in pbk is taken as the sign of reality; without one the
  // link says "none".
  if (c.security.empty()) c.security = field(node, "pbk").empty() ? "none" : "reality";
  std::string display = field(node, "name");
  if (display.empty()) display = field(node, "country");
  if (display.empty()) display = ip;
  c.label = percent_encode(display);
  return c;
}

// The id stands in for a missing password, so a node that keeps its secret in id still gives a
// complete link.
std::string password_of(const ServerNode& node, const Common& c) {
  std::string p = field(node, "password");
  return p.empty() ? c.id : p;
}

// Invalid UTF-8 is replaced instead of making dump throw, so a damaged name can't stop the link;
// other non-ASCII text stays unescaped.
std::string json_text(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string vmess_link(const ServerNode& node, const Common& c) {
  // A whole number is written as its digits and any other non-empty text as it is; a missing or
  // blank alterId leaves "0".
  std::string aid = "0";
  if (auto value = node.get("alterId")) {
    if (auto v = whole_number(*value)) {
      aid = std::to_string(*v);
    } else if (std::string t = _clean(*value); !t.empty()) {
      aid = t;
    }
  }
  // The name is looked up again because c.label is percent-encoded, and JSON would show those
  // escapes to the reader.
  std::string display = field(node, "name");
  if (display.empty()) display = field(node, "country");
  if (display.empty()) display = field(node, "ip");
  const std::string header_type = field(node, "headerType");
  const std::string cipher = field(node, "cipher");
  // Every value is a string, the port too (443 becomes "443"), and empty members are still
  // written. The address goes in without brackets since it has a member of its own. Only "tls"
  // survives as security; "reality" or "none" gives an empty member.
  const std::pair<const char*, std::string> members[] = {
      {"v", "2"},
      {"ps", display},
      {"add", field(node, "ip")},
      {"port", std::to_string(c.port)},
      {"id", c.id},
      {"aid", aid},
      {"net", c.network},
      {"type", header_type.empty() ? std::string("none") : header_type},
      {"host", field(node, "host")},
      {"path", field(node, "path")},
      {"tls", c.security == "tls" ? "tls" : ""},
      {"sni", field(node, "sni")},
      {"alpn", field(node, "alpn")},
      {"fp", field(node, "fp")},
  };
  // The layout other clients expect: ", " between members and ": " after keys.
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) text += ", ";
    first = false;
    text += json_text(key) + ": " + json_text(value);
  }
  // Written only when chosen, so the link of a node without one stays as it was.
  if (!cipher.empty()) text += ", " + json_text("scy") + ": " + json_text(cipher);
  text += "}";
  return "vmess://" + base64_encode(text);
}

std::string ss_link(const ServerNode& node, const Common& c) {
  std::string method = field(node, "method");
  if (method.empty()) method = "aes-256-gcm";
  // Uses the URL form of base64 because a "/" in the user part would end the authority early.
  std::string info = base64_encode_url(method + ":" + password_of(node, c));
  std::string plugin = field(node, "plugin");
  if (!plugin.empty()) {
    // Options are joined on before encoding, so plugin "p" with options "a=b" travels as the
    // single value "p;a=b". Options without a plugin are dropped.
    if (std::string opts = field(node, "plugin_opts"); !opts.empty()) plugin += ";" + opts;
    plugin = "/?plugin=" + percent_encode(plugin);
  }
  return "ss://" + info + "@" + c.host + ":" + std::to_string(c.port) + plugin + "#" + c.label;
}

// Empty values are skipped, so callers can add fields without checking them: an empty sni followed
// by alpn "h2" gives "alpn=h2". Keys are not encoded and must already be fit for a URL.
std::string join_query(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string q;
  for (const auto& [k, v] : params) {
    if (v.empty()) continue;
    if (!q.empty()) q += '&';
    q += k + "=" + percent_encode(v);
  }
  return q;
}

std::string hysteria2_link(const ServerNode& node, const Common& c) {
  std::vector<std::pair<std::string, std::string>> params;
  params.emplace_back("sni", field(node, "sni"));
  // Obfuscation is in use only with a password; a bare type would make other clients expect one.
  std::string obfs_password = field(node, "obfs_password");
  if (!obfs_password.empty()) {
    std::string obfs = field(node, "obfs");
    params.emplace_back("obfs", obfs.empty() ? "salamander" : obfs);
    params.emplace_back("obfs-password", obfs_password);
  }
  // Written only when the switch is on; a stored text "false" leaves the parameter out.
  if (auto value = node.get("insecure"); value && insecure_switch_on(*value)) {
    params.emplace_back("insecure", "1");
  }
  params.emplace_back("alpn", field(node, "alpn"));
  params.emplace_back("pinSHA256", field(node, "pinSHA256"));
  std::string q = join_query(params);
  // A port list is written as the server names it; the reader checked its form.
  std::string ports = field(node, "ports");
  // The list enters the authority unencoded, so one foreign character discards it whole and the
  // single port is used: "443,5000-6000" stays, "443/x" does not.
  if (ports.find_first_not_of("0123456789,-") != std::string::npos) ports.clear();
  return "hysteria2://" + percent_encode(password_of(node, c)) + "@" + c.host + ":" +
         (ports.empty() ? std::to_string(c.port) : ports) + (q.empty() ? "" : "?" + q) + "#" + c.label;
}

// The trojan flag changes only the scheme and the user part; the query is built alike for both.
std::string url_link(const ServerNode& node, const Common& c, bool trojan) {
  // Both values have defaults from common_values, so the query is not empty and the "?" below
  // needs no condition.
  std::vector<std::pair<std::string, std::string>> params = {{"type", c.network}, {"security", c.security}};
  // Each pair is the node's key, then the link's name for it; they differ only for spiderX,
  // written as spx.
  static const std::pair<const char*, const char*> fields[] = {{"sni", "sni"},
                                                               {"host", "host"},
                                                               {"path", "path"},
                                                               {"serviceName", "serviceName"},
                                                               {"fp", "fp"},
                                                               {"alpn", "alpn"},
                                                               {"pbk", "pbk"},
                                                               {"sid", "sid"},
                                                               {"spiderX", "spx"},
                                                               {"mode", "mode"},
                                                               {"headerType", "headerType"},
                                                               {"seed", "seed"}};
  for (const auto& [key, name] : fields) params.emplace_back(name, field(node, key));
  std::string flow = field(node, "flow");
  // Flow is kept only on plain TCP, under either of its names: a "ws" node with a flow gets a link
  // without it. "none" in any letter case counts as no flow.
  if (!flow.empty() && lower(flow) != "none" && (c.network == "tcp" || c.network == "raw")) {
    params.emplace_back("flow", flow);
  }
  std::string user = trojan ? percent_encode(password_of(node, c)) : c.id;
  return std::string(trojan ? "trojan://" : "vless://") + user + "@" + c.host + ":" + std::to_string(c.port) +
         "?" + join_query(params) + "#" + c.label;
}

}  // namespace

std::string build_vless_uri(const ServerNode& node) {
  Common c = common_values(node);
  // The names are compared exactly, so a protocol spelled differently from these literals ends up
  // in the vless form.
  std::string proto = node_proto(node);
  if (proto == "vmess") return vmess_link(node, c);
  if (proto == "shadowsocks") return ss_link(node, c);
  if (proto == "trojan") return url_link(node, c, true);
  if (proto == "hysteria2") return hysteria2_link(node, c);
  return url_link(node, c, false);
}

}  // namespace korvi::nodes
