#include "nodes/link_parser.h"

#include <string>

#include "app/log.h"
#include "app/text.h"
#include "nodes/base64.h"
#include "nodes/json_error.h"
#include "nodes/json_input.h"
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

  ServerNode node = json::object();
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

std::string member_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : _clean(*it);
}

std::optional<ServerNode> read_vmess(std::string_view link) {
  std::string_view body = link.substr(8);
  body = body.substr(0, body.find('#'));
  std::string error;
  auto bytes = base64_decode_link(trim_ws(body), &error);
  if (!bytes) {
    log_line("Разбор vmess-ссылки не удался: " + error);
    return std::nullopt;
  }
  json obj;
  try {
    obj = parse_outside_json(utf8_drop_invalid(*bytes));
  } catch (const std::exception& e) {
    log_line("Разбор vmess-ссылки не удался: " + json_error_text(e));
    return std::nullopt;
  }
  if (!obj.is_object()) return std::nullopt;
  std::string host = member_text(obj, "add");
  std::string id = member_text(obj, "id");
  if (host.empty() || !uuid_matches(id)) return std::nullopt;

  auto port_it = obj.find("port");
  int port = whole_port(port_it == obj.end() ? nullptr : &*port_it);
  long long aid = 0;
  if (auto it = obj.find("aid"); it != obj.end()) {
    aid = whole_number(*it).value_or(0);
    if (aid < 0) aid = 0;
  }
  std::string net = member_text(obj, "net");
  std::string tls = to_lower_unicode(member_text(obj, "tls"));
  std::string sni = member_text(obj, "sni");
  std::string http_host = member_text(obj, "host");
  std::string path = member_text(obj, "path");

  ServerNode node = json::object();
  append_field(node, "name", or_default(member_text(obj, "ps"), ("VMess " + host).c_str()));
  append_field(node, "ip", host);
  append_field(node, "port", port);
  append_field(node, "id", id);
  append_field(node, "proto", "vmess");
  append_field(node, "alterId", aid);
  append_field(node, "sni", sni.empty() ? http_host : sni);
  append_field(node, "fp", or_default(member_text(obj, "fp"), "chrome"));
  append_field(node, "type", or_default(net, "tcp"));
  append_field(node, "security", (tls == "tls" || tls == "reality") ? "tls" : "none");
  append_field(node, "host", http_host);
  append_field(node, "path", path);
  append_field(node, "serviceName", net == "grpc" ? path : std::string());
  append_field(node, "alpn", member_text(obj, "alpn"));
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

  ServerNode node = json::object();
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
  auto url = read_link_url("ss://" + body, error);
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
  ServerNode node = json::object();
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
  } catch (const std::exception& e) {
    // A reader must never stop an import; anything unforeseen counts as a broken link.
    log_line("Разбор ссылки не удался: " + json_error_text(e));
  }
  return std::nullopt;
}

}  // namespace korvi
