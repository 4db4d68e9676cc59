/*
 * Checks a sing-box configuration against fixed lists of member names, types and values, and gives
 * back the first problem as text, or an empty string. The text is parsed once, then a Checker
 * walks down from the top level through outbounds and inbounds, and from an outbound into its TLS
 * and transport parts. Each step returns false as soon as something is wrong, and the callers pass
 * that up without looking further. The place of the problem is built on the way down, as in
 * outbounds[0].tls.utls.
 */
#include "schema_check.h"

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

namespace {

using json = nlohmann::ordered_json;
using Names = std::set<std::string>;

// One Checker serves one document: a problem once recorded is not cleared. The checks return true
// when the part is acceptable.
struct Checker {
  std::string problem;

  // Keeps the first problem only. It always returns false, so a check can be written as "condition
  // || fail(...)" and record its message in the same expression.
  bool fail(const std::string& at, const std::string& what) {
    if (problem.empty()) problem = at + ": " + what;
    return false;
  }
  bool object(const json& v, const std::string& at) {
    return v.is_object() || fail(at, "json: cannot unmarshal into object");
  }
  // Every member is one of the known ones.
  bool members(const json& v, const std::string& at, const Names& known) {
    // Iterating by key makes sense only for an object, so the kind is settled first. Names are
    // compared exactly, including case.
    if (!object(v, at)) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!known.count(it.key())) return fail(at, "json: unknown field \"" + it.key() + "\"");
    }
    return true;
  }
  // An absent member passes unless it is required. The place differs by fault: "outbounds[0]:
  // missing server" names the parent, while a wrong type is reported at "outbounds[0].server".
  bool text(const json& v, const char* key, const std::string& at, bool required = false) {
    if (!v.contains(key)) return !required || fail(at, std::string("missing ") + key);
    return v[key].is_string() || fail(at + "." + key, "json: cannot unmarshal into string");
  }
  // text() runs first so that get<std::string>() below is reached only for a string. An absent
  // member passes; a caller that needs it has to ask for that separately.
  bool one_of(const json& v, const char* key, const std::string& at, const Names& allowed) {
    if (!text(v, key, at)) return false;
    if (!v.contains(key)) return true;
    return allowed.count(v[key].get<std::string>()) || fail(at + "." + key, "unknown value " + v[key].dump());
  }
  // Unlike the other members, a port has no optional form. The number must be an integer from 1 to
  // 65535, so 0, 65536, 443.5 and the string "443" are refused.
  bool port(const json& v, const char* key, const std::string& at) {
    if (!v.contains(key)) return fail(at, std::string("missing ") + key);
    const json& p = v[key];
    return (p.is_number_integer() && p.get<long long>() >= 1 && p.get<long long>() <= 65535) ||
           fail(at + "." + key, "invalid port " + p.dump());
  }
  // Callers that go through the items afterwards rely on this having passed, because they read
  // each one as a string.
  bool strings(const json& v, const char* key, const std::string& at) {
    if (!v.contains(key)) return true;
    const json& list = v[key];
    if (list.is_string()) return true;  // one item may stand without its list
    if (!list.is_array()) return fail(at + "." + key, "json: cannot unmarshal into []string");
    for (const auto& item : list) {
      if (!item.is_string()) return fail(at + "." + key, "json: cannot unmarshal into string");
    }
    return true;
  }

  bool tls(const json& t, const std::string& at) {
    if (!members(t, at,
                 {"enabled", "disable_sni", "server_name", "insecure", "alpn", "min_version", "max_version",
                  "cipher_suites", "certificate", "certificate_path", "certificate_public_key_sha256", "ech",
                  "utls", "reality", "fragment", "record_fragment"}))
      return false;
    if (!strings(t, "alpn", at) || !text(t, "server_name", at)) return false;
    // A utls part without a fingerprint passes. An unknown one is reported with its full place:
    // outbounds[0].tls.utls.fingerprint: unknown value "opera".
    if (t.contains("utls")) {
      const json& u = t["utls"];
      if (!members(u, at + ".utls", {"enabled", "fingerprint"})) return false;
      if (!one_of(
              u, "fingerprint", at + ".utls",
              {"chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random", "randomized"}))
        return false;
    }
    if (t.contains("reality")) {
      const json& r = t["reality"];
      if (!members(r, at + ".reality", {"enabled", "public_key", "short_id"})) return false;
      // The public key is required once a reality part is present, whereas the short id may be
      // left out.
      if (!text(r, "public_key", at + ".reality", true) || !text(r, "short_id", at + ".reality"))
        return false;
    }
    return true;
  }

  bool transport(const json& t, const std::string& at) {
    // Has to come before value() below, which throws on anything but an object and on a type that
    // is not a string.
    if (!object(t, at) || !one_of(t, "type", at, {"ws", "http", "grpc", "httpupgrade", "quic"})) return false;
    const std::string type = t.value("type", "");
    if (type == "ws")
      return members(t, at, {"type", "path", "headers", "max_early_data", "early_data_header_name"});
    if (type == "http") {
      return members(t, at, {"type", "host", "path", "method", "headers", "idle_timeout", "ping_timeout"}) &&
             strings(t, "host", at);
    }
    if (type == "grpc")
      return members(t, at,
                     {"type", "service_name", "idle_timeout", "ping_timeout", "permit_without_stream"});
    if (type == "httpupgrade") return members(t, at, {"type", "host", "path", "headers"});
    // Reached for quic and for a transport without a type. Neither may have further members, so
    // {"path": "/"} alone fails with an unknown field.
    return members(t, at, {"type"});
  }

  bool outbound(const json& o, const std::string& at) {
    // The type decides which member list applies, so it is required and read before the names are
    // checked.
    if (!object(o, at) || !text(o, "type", at, true)) return false;
    const std::string type = o["type"].get<std::string>();
    // The connection options that each outbound type accepts beside its own members. They are
    // checked by name only, not by value.
    const Names dial = {"detour",         "bind_interface", "inet4_bind_address", "inet6_bind_address",
                        "routing_mark",   "reuse_addr",     "connect_timeout",    "tcp_fast_open",
                        "tcp_multi_path", "udp_fragment",   "domain_strategy",    "fallback_delay",
                        "domain_resolver"};
    // Takes the type's own names by value and adds the common ones to that copy, so the lists
    // below name only what is particular to a type.
    auto with = [&](Names own) {
      own.insert({"type", "tag"});
      own.insert(dial.begin(), dial.end());
      return own;
    };
    // These two have no server, so they return before the server and port checks at the end.
    if (type == "direct" || type == "block") return members(o, at, with({}));
    // Static, so the pattern is compiled once, when an outbound first gets this far, and not for
    // each one.
    static const std::regex uuid(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    bool ok = true;
    // In each branch the member names are checked first and && stops at the first failure, so an
    // unknown field is reported ahead of a bad value. The empty string in the flow and
    // packet_encoding lists lets a configuration write the member out with no choice made.
    if (type == "vless") {
      ok = members(o, at,
                   with({"server", "server_port", "uuid", "flow", "network", "tls", "packet_encoding",
                         "multiplex", "transport"})) &&
           one_of(o, "flow", at, {"", "xtls-rprx-vision"}) &&
           one_of(o, "packet_encoding", at, {"", "packetaddr", "xudp"});
    } else if (type == "vmess") {
      ok = members(o, at,
                   with({"server", "server_port", "uuid", "security", "alter_id", "global_padding",
                         "authenticated_length", "network", "tls", "packet_encoding", "multiplex",
                         "transport"})) &&
           one_of(o, "security", at,
                  {"auto", "none", "zero", "aes-128-gcm", "chacha20-poly1305", "aes-128-ctr"}) &&
           (!o.contains("alter_id") || o["alter_id"].is_number_integer() ||
            fail(at + ".alter_id", "not a number"));
    } else if (type == "trojan") {
      ok = members(o, at,
                   with({"server", "server_port", "password", "network", "tls", "multiplex", "transport"})) &&
           text(o, "password", at, true);
    } else if (type == "shadowsocks") {
      ok = members(o, at,
                   with({"server", "server_port", "method", "password", "plugin", "plugin_opts", "network",
                         "udp_over_tcp", "multiplex"})) &&
           one_of(o, "method", at,
                  {"2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm", "2022-blake3-chacha20-poly1305",
                   "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                   "xchacha20-ietf-poly1305", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr", "aes-128-cfb",
                   "aes-192-cfb", "aes-256-cfb", "rc4-md5", "chacha20-ietf", "xchacha20"}) &&
           one_of(o, "plugin", at, {"obfs-local", "v2ray-plugin"}) && text(o, "plugin_opts", at) &&
           text(o, "password", at, true);
    } else if (type == "hysteria2") {
      ok = members(o, at,
                   with({"server", "server_port", "server_ports", "hop_interval", "up_mbps", "down_mbps",
                         "obfs", "password", "network", "tls", "brutal_debug"})) &&
           strings(o, "server_ports", at);
      // Only after ok, because the loop reads each item as a string and strings() has just
      // established that.
      if (ok && o.contains("server_ports")) {
        // The form is two groups of one to five digits around a colon: "20000:30000" passes,
        // "20000-30000" does not.
        static const std::regex range("^[0-9]{1,5}:[0-9]{1,5}$");
        // A single string in place of a list works here too: the JSON library iterates over a
        // plain value as one item.
        for (const auto& item : o["server_ports"]) {
          if (!std::regex_match(item.get<std::string>(), range))
            return fail(at + ".server_ports", "bad port range " + item.dump());
        }
      }
      if (ok && o.contains("obfs")) {
        ok = members(o["obfs"], at + ".obfs", {"type", "password"}) &&
             one_of(o["obfs"], "type", at + ".obfs", {"salamander"});
      }
      // Of the types here, only hysteria2 insists on a tls part; for the others it is checked when
      // present.
      if (ok && !o.contains("tls")) return fail(at, "missing tls");
    } else {
      return fail(at + ".type", "unknown outbound type: " + type);
    }
    // The branch has already recorded its problem. Past this point come the rules shared by the
    // types that have a server, and server_port is required even when server_ports is given.
    if (!ok) return false;
    if (!text(o, "server", at, true) || !port(o, "server_port", at)) return false;
    // Only the vless and vmess lists allow a uuid; with another type it has already failed as an
    // unknown field.
    if (o.contains("uuid") && !std::regex_match(o["uuid"].get<std::string>(), uuid))
      return fail(at + ".uuid", "invalid uuid");
    // No need to ask whether the type may have these parts: one that may not was refused by its
    // member list above.
    if (o.contains("tls") && !tls(o["tls"], at + ".tls")) return false;
    if (o.contains("transport") && !transport(o["transport"], at + ".transport")) return false;
    return true;
  }

  // Of the sections listed, only outbounds and inbounds are looked into. The contents of the
  // others, such as dns and route, pass unseen, and a missing section is no problem.
  bool config(const json& c) {
    if (!members(c, "config",
                 {"log", "dns", "ntp", "certificate", "endpoints", "inbounds", "outbounds", "route",
                  "services", "experimental"}))
      return false;
    if (c.contains("outbounds")) {
      if (!c["outbounds"].is_array()) return fail("outbounds", "json: cannot unmarshal into []Outbound");
      for (std::size_t i = 0; i < c["outbounds"].size(); ++i) {
        // The index counts from 0, so the second entry is reported as outbounds[1].
        if (!outbound(c["outbounds"][i], "outbounds[" + std::to_string(i) + "]")) return false;
      }
    }
    if (c.contains("inbounds")) {
      for (std::size_t i = 0; i < c["inbounds"].size(); ++i) {
        const std::string at = "inbounds[" + std::to_string(i) + "]";
        const json& in = c["inbounds"][i];
        if (!members(in, at,
                     {"type", "tag", "interface_name", "address", "mtu", "auto_route", "strict_route",
                      "route_address", "route_exclude_address", "stack", "platform", "sniff"}) ||
            !one_of(in, "stack", at, {"system", "gvisor", "mixed"}) || !strings(in, "address", at))
          return false;
      }
    }
    return true;
  }
};

}  // namespace

// The caller takes an empty result for an accepted configuration; fake-singbox check then exits
// with 0, and otherwise prints the text and exits with 1.
std::string schema_problem(const std::string& config_text) {
  // The last argument turns off exceptions: text that is not JSON gives a discarded value, caught
  // on the next line, instead of a throw.
  json doc = json::parse(config_text, nullptr, false);
  if (doc.is_discarded()) return "decode config: invalid character";
  Checker check;
  // The returned bool can be dropped because a failed check has left its text in problem.
  check.config(doc);
  return check.problem;
}
