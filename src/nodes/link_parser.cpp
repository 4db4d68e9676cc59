#include "nodes/link_parser.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "app/json_read.h"
#include "app/log.h"
#include "app/text.h"
#include "nodes/base64.h"
#include "nodes/flat_json.h"
#include "nodes/json_error.h"
#include "nodes/link_url.h"
#include "nodes/node_fields.h"
#include "nodes/number_value.h"
#include "nodes/percent.h"

namespace korvi {

namespace {

// ASCII case folding is enough here: no non-ASCII letter lower-cases to a letter of these schemes.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string or_default(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

std::string link_name(const LinkUrl& url, const char* prefix) {
  std::string name = percent_decode(url.fragment);
  return name.empty() ? prefix + url.host : name;
}

std::optional<ServerNode> read_vless(std::string_view link) {
  std::string error;
  auto url = read_link_url(link, error);
  if (!url) {
    log_line("Разбор ссылки не удался: " + error);
    return std::nullopt;
  }
  std::string id = trim_ws(url->username);
  if (url->host.empty() || !uuid_matches(id)) return std::nullopt;
  LinkQuery q(url->query);
  std::string security = q.get("security");
  if (security.empty()) security = q.has("pbk") ? "reality" : "none";

  ServerNode node = new_node(18);
  append_field(node, "name", link_name(*url, "Server "));
  append_field(node, "ip", url->host);
  append_field(node, "port", url->port ? url->port : 443);
  append_field(node, "id", id);
  append_field(node, "proto", "vless");
  append_field(node, "sni", q.get("sni"));
  append_field(node, "pbk", q.get("pbk"));
  append_field(node, "sid", q.get("sid"));
  append_field(node, "fp", or_default(q.get("fp"), "chrome"));
  append_field(node, "flow", q.get("flow"));
  append_field(node, "type", or_default(q.get("type"), "tcp"));
  append_field(node, "security", security);
  append_field(node, "host", q.get("host"));
  append_field(node, "path", percent_decode(q.get("path")));
  append_field(node, "serviceName", q.get("servicename"));
  append_field(node, "mode", q.get("mode"));
  append_field(node, "alpn", q.get("alpn"));
  append_field(node, "spiderX", q.get("spx"));
  return node;
}

// The tree builder of the JSON library, keeping the parse error's text instead of throwing it:
// broken link bodies are common in pasted text, and an exception per link is costly.
class QuietDomBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit QuietDomBuilder(json& result) : json_sax_dom_parser(result, false) {}
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    error = ex.what();
    return json_sax_dom_parser::parse_error(position, token, ex);
  }
  std::string error;
};

// JSON from a link body with the shared nesting limit; error gets the same text a thrown error
// would give the log.
json read_json_quietly(std::string_view text, std::string& error) {
  if (!json_depth_within(text, JSON_MAX_DEPTH)) {
    error = JSON_TOO_DEEP;
    return {};
  }
  json result;
  QuietDomBuilder builder(result);
  json::sax_parse(text, &builder);
  if (!builder.error.empty()) {
    error = json_error_text(std::runtime_error(builder.error));
    return {};
  }
  return result;
}

// The members of a VMess body, read flat when it is the usual flat object and as a tree otherwise;
// both give the same values.
class VmessBody {
 public:
  explicit VmessBody(std::vector<FlatMember> flat) : flat_(std::move(flat)), is_flat_(true) {}
  explicit VmessBody(json tree) : tree_(std::move(tree)) {}

  bool is_object() const { return is_flat_ || tree_.is_object(); }

  // The cleaned text of a member, "" when absent.
  std::string text(const char* key) const {
    if (!is_flat_) {
      auto it = tree_.find(key);
      return it == tree_.end() ? std::string() : _clean(*it);
    }
    const FlatMember* m = find_member(flat_, key);
    if (!m) return {};
    switch (m->kind) {
      case FlatMember::Kind::text:
        return trim_ws(m->text);
      case FlatMember::Kind::integer:
        return m->integer == 0 ? std::string() : std::to_string(m->integer);
      case FlatMember::Kind::truth:
        return m->truth ? "True" : "";
      case FlatMember::Kind::null:
        break;
    }
    return {};
  }

  // The whole-number value of a member; present tells whether the member is there at all.
  std::optional<long long> whole(const char* key, bool& present) const {
    if (!is_flat_) {
      auto it = tree_.find(key);
      present = it != tree_.end();
      return present ? whole_number(*it) : std::nullopt;
    }
    const FlatMember* m = find_member(flat_, key);
    present = m != nullptr;
    if (!m) return std::nullopt;
    if (m->kind == FlatMember::Kind::integer) return m->integer;
    if (m->kind == FlatMember::Kind::text) return whole_number(json(m->text));
    return std::nullopt;
  }

 private:
  std::vector<FlatMember> flat_;
  json tree_;
  bool is_flat_ = false;
};

std::optional<ServerNode> read_vmess(std::string_view link) {
  std::string_view body = link.substr(8);
  body = body.substr(0, body.find('#'));
  std::string error;
  auto bytes = base64_decode_link(trim_ws(body), &error);
  if (!bytes) {
    log_line("Разбор vmess-ссылки не удался: " + error);
    return std::nullopt;
  }
  std::string decoded = utf8_drop_invalid(*bytes);
  std::optional<VmessBody> read;
  if (auto flat = read_flat_object(decoded)) {
    read.emplace(std::move(*flat));
  } else {
    std::string json_error;
    json tree = read_json_quietly(decoded, json_error);
    if (!json_error.empty()) {
      log_line("Разбор vmess-ссылки не удался: " + json_error);
      return std::nullopt;
    }
    read.emplace(std::move(tree));
  }
  const VmessBody& obj = *read;
  if (!obj.is_object()) return std::nullopt;
  std::string host = obj.text("add");
  std::string id = obj.text("id");
  if (host.empty() || !uuid_matches(id)) return std::nullopt;

  bool has_port = false;
  auto port_value = obj.whole("port", has_port);
  int port = (!has_port || !port_value || *port_value <= 0 || *port_value > 65535)
                 ? 443
                 : static_cast<int>(*port_value);
  bool has_aid = false;
  long long aid = obj.whole("aid", has_aid).value_or(0);
  if (aid < 0) aid = 0;
  std::string net = obj.text("net");
  std::string tls = to_lower_unicode(obj.text("tls"));
  std::string sni = obj.text("sni");
  std::string http_host = obj.text("host");
  std::string path = obj.text("path");

  ServerNode node = new_node(14);
  append_field(node, "name", or_default(obj.text("ps"), ("VMess " + host).c_str()));
  append_field(node, "ip", host);
  append_field(node, "port", port);
  append_field(node, "id", id);
  append_field(node, "proto", "vmess");
  append_field(node, "alterId", aid);
  append_field(node, "sni", sni.empty() ? http_host : sni);
  append_field(node, "fp", or_default(obj.text("fp"), "chrome"));
  append_field(node, "type", or_default(net, "tcp"));
  append_field(node, "security", (tls == "tls" || tls == "reality") ? "tls" : "none");
  append_field(node, "host", http_host);
  append_field(node, "path", path);
  append_field(node, "serviceName", net == "grpc" ? path : std::string());
  append_field(node, "alpn", obj.text("alpn"));
  return node;
}

std::optional<ServerNode> read_trojan(std::string_view link) {
  std::string error;
  auto url = read_link_url(link, error);
  if (!url) {
    log_line("Разбор trojan-ссылки не удался: " + error);
    return std::nullopt;
  }
  std::string password = trim_ws(percent_decode(url->username));
  if (url->host.empty() || password.empty()) return std::nullopt;
  LinkQuery q(url->query);
  std::string sni = q.get("sni");
  if (sni.empty()) sni = q.get("peer");

  ServerNode node = new_node(14);
  append_field(node, "name", link_name(*url, "Trojan "));
  append_field(node, "ip", url->host);
  append_field(node, "port", url->port ? url->port : 443);
  append_field(node, "id", password);
  append_field(node, "password", password);
  append_field(node, "proto", "trojan");
  append_field(node, "sni", sni);
  append_field(node, "fp", or_default(q.get("fp"), "chrome"));
  append_field(node, "type", or_default(q.get("type"), "tcp"));
  append_field(node, "security", or_default(q.get("security"), "tls"));
  append_field(node, "host", q.get("host"));
  append_field(node, "path", percent_decode(q.get("path")));
  append_field(node, "serviceName", q.get("servicename"));
  append_field(node, "alpn", q.get("alpn"));
  return node;
}

std::optional<ServerNode> read_shadowsocks(std::string_view link) {
  std::string_view after = link.substr(5);
  std::string_view name_part;
  if (auto hash = after.find('#'); hash != std::string_view::npos) {
    name_part = after.substr(hash + 1);
    after = after.substr(0, hash);
  }
  std::string body(after);

  // Older form: the whole "method:password@host:port" is Base64.
  std::string_view before_query = after.substr(0, after.find('?'));
  if (before_query.find('@') == std::string_view::npos) {
    std::string error;
    auto bytes = base64_decode_link(before_query, &error);
    if (!bytes) {
      log_line("Разбор shadowsocks-ссылки не удался: " + error);
      return std::nullopt;
    }
    std::string decoded = utf8_drop_invalid(*bytes);
    if (decoded.find('@') != std::string::npos) body = std::move(decoded);
  }

  std::string error;
  const std::string ss_link = "ss://" + body;
  auto url = read_link_url(ss_link, error);
  if (!url) {
    log_line("Разбор shadowsocks-ссылки не удался: " + error);
    return std::nullopt;
  }
  if (url->host.empty()) return std::nullopt;

  std::string info = trim_ws(percent_decode(url->userinfo));
  if (info.find(':') == std::string::npos) {
    if (auto bytes = base64_decode_link(info)) info = utf8_drop_invalid(*bytes);
  }
  std::string method;
  std::string password = info;
  if (auto colon = info.find(':'); colon != std::string::npos && colon + 1 < info.size()) {
    method = info.substr(0, colon);
    password = info.substr(colon + 1);
  }
  if (password.empty()) return std::nullopt;

  std::string name = percent_decode(name_part);
  ServerNode node = new_node(9);
  append_field(node, "name", name.empty() ? "SS " + url->host : name);
  append_field(node, "ip", url->host);
  append_field(node, "port", url->port ? url->port : 8388);
  append_field(node, "id", password);
  append_field(node, "password", password);
  append_field(node, "method", or_default(method, "aes-256-gcm"));
  append_field(node, "proto", "shadowsocks");
  append_field(node, "type", "tcp");
  append_field(node, "security", "none");
  return node;
}

bool link_switch_on(const std::string& value) {
  std::string t = to_lower_unicode(trim_ws(value));
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

// The fields are the ones the sing-box import gives a Hysteria2 node, so both read alike.
std::optional<ServerNode> read_hysteria2(std::string_view link) {
  std::string error;
  auto url = read_link_url(link, error);
  if (!url) {
    log_line("Разбор hysteria2-ссылки не удался: " + error);
    return std::nullopt;
  }
  // The whole user-info: a password may hold a ":" written out.
  std::string password = trim_ws(percent_decode(url->userinfo));
  if (url->host.empty() || password.empty()) return std::nullopt;
  LinkQuery q(url->query);
  std::string obfs_password = q.get("obfs-password");
  std::string obfs = obfs_password.empty() ? std::string() : or_default(q.get("obfs"), "salamander");

  ServerNode node = new_node(11);
  append_field(node, "name", link_name(*url, "Hysteria2 "));
  append_field(node, "ip", url->host);
  append_field(node, "port", url->port ? url->port : 443);
  append_field(node, "id", password);
  append_field(node, "password", password);
  append_field(node, "proto", "hysteria2");
  append_field(node, "sni", q.get("sni"));
  append_field(node, "obfs", obfs);
  append_field(node, "obfs_password", obfs_password);
  append_field(node, "insecure", link_switch_on(q.get("insecure")));
  append_field(node, "alpn", q.get("alpn"));
  return node;
}

}  // namespace

std::optional<ServerNode> parse_vless_uri(std::string_view uri) {
  std::string link = trim_ws(uri);
  // Every text of a node must be valid UTF-8, or the data file could not be written.
  if (!utf8_valid(link)) link = utf8_replace_invalid(link);
  try {
    if (starts_with_nocase(link, "vmess://")) return read_vmess(link);
    if (starts_with_nocase(link, "ss://")) return read_shadowsocks(link);
    if (starts_with_nocase(link, "trojan://")) return read_trojan(link);
    if (starts_with_nocase(link, "vless://")) return read_vless(link);
    if (starts_with_nocase(link, "hysteria2://") || starts_with_nocase(link, "hy2://"))
      return read_hysteria2(link);
  } catch (const std::exception& e) {
    // A reader must never stop an import; anything unforeseen counts as a broken link.
    log_line("Разбор ссылки не удался: " + json_error_text(e));
  }
  return std::nullopt;
}

}  // namespace korvi
