#include "nodes/link_parser.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json_read.h"
#include "app/log.h"
#include "app/text.h"
#include "nodes/base64.h"
#include "nodes/flat_json.h"
#include "nodes/json_error.h"
#include "nodes/link_record.h"
#include "nodes/link_url.h"
#include "nodes/node_fields.h"
#include "nodes/number_value.h"
#include "nodes/percent.h"

namespace korvi::nodes {

using app::JSON_MAX_DEPTH, app::JSON_TOO_DEEP, app::json, app::json_depth_within, app::log_line,
    app::to_lower_unicode, app::trim_view, app::trim_ws, app::utf8_drop_invalid, app::utf8_replace_invalid,
    app::utf8_valid;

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

std::string_view or_default(std::string_view value, std::string_view fallback) {
  return value.empty() ? fallback : value;
}

using Key = LinkRecord::Key;

// A field other clients' links carry now and then: written only when the link has it, so a link
// without it reads as before.
template <class Out>
void optional_text(Out& rec, Key key, std::string_view value) {
  if (!value.empty()) rec.text(key, value);
}

// The packet or request header a tcp or kcp transport disguises itself with; "none" is no header.
std::string_view header_type(std::string_view value) {
  value = trim_view(value);
  if (value.size() == 4 && to_lower_unicode(value) == "none") return {};
  return value;
}

// Why the link at hand was refused. It is kept between links, so that a paste full of broken links
// builds its log lines without an allocation each.
std::string& refusal() {
  thread_local std::string reason;
  return reason;
}

void log_refusal(std::string_view prefix, std::string& reason) {
  log_line(prefix, reason);
  if (reason.capacity() > 4096) std::string().swap(reason);  // a huge bad port is not kept
}

// The decoded body of a VMess link, kept between links like the reason above.
class DecodedBody {
 public:
  DecodedBody() : text_(buffer()) {}
  ~DecodedBody() {
    if (text_.capacity() > 64 * 1024) std::string().swap(text_);
  }
  DecodedBody(const DecodedBody&) = delete;
  DecodedBody& operator=(const DecodedBody&) = delete;
  std::string& text() { return text_; }

 private:
  static std::string& buffer() {
    thread_local std::string body;
    return body;
  }
  std::string& text_;
};

// The name from the fragment, else the prefix and the host. A text that is not empty never
// decodes to an empty one.
template <class Out>
void name_field(Out& rec, const LinkUrl& url, std::string_view prefix) {
  if (url.fragment.empty()) {
    rec.text(Key::name, prefix, url.host);
  } else {
    rec.decoded_text(Key::name, url.fragment);
  }
}

// The first fields of a node whose id is its password.
template <class Out>
void password_fields(Out& rec, const LinkUrl& url, std::string_view name_prefix, std::string_view password,
                     std::string_view proto) {
  name_field(rec, url, name_prefix);
  rec.text(Key::ip, url.host);
  rec.number(Key::port, url.port ? url.port : 443);
  rec.text(Key::id, password);
  rec.text(Key::password, password);
  rec.text(Key::proto, proto);
}

template <class Out>
bool read_vless(std::string_view link, Out& rec) {
  LinkUrl url_parts;
  const LinkUrl* url = &url_parts;
  if (!read_link_url(link, url_parts, refusal())) {
    log_refusal("Разбор ссылки не удался: ", refusal());
    return false;
  }
  std::string_view id = trim_view(url->username);
  if (url->host.empty() || !uuid_matches(id)) return false;
  LinkQuery q(url->query);
  std::string_view security = q.get("security");
  if (security.empty()) security = q.has("pbk") ? "reality" : "none";

  name_field(rec, *url, "Server ");
  rec.text(Key::ip, url->host);
  rec.number(Key::port, url->port ? url->port : 443);
  rec.text(Key::id, id);
  rec.text(Key::proto, "vless");
  rec.text(Key::sni, q.get("sni"));
  rec.text(Key::pbk, q.get("pbk"));
  rec.text(Key::sid, q.get("sid"));
  rec.text(Key::fp, or_default(q.get("fp"), "chrome"));
  rec.text(Key::flow, q.get("flow"));
  rec.text(Key::type, or_default(q.get("type"), "tcp"));
  rec.text(Key::security, security);
  rec.text(Key::host, q.get("host"));
  rec.decoded_text(Key::path, q.get("path"));
  rec.text(Key::serviceName, q.get("servicename"));
  rec.text(Key::mode, q.get("mode"));
  rec.text(Key::alpn, q.get("alpn"));
  rec.text(Key::spiderX, q.get("spx"));
  optional_text(rec, Key::headerType, header_type(q.get("headertype")));
  optional_text(rec, Key::seed, q.get("seed"));
  return true;
}

// The library's reader without a tree, keeping the parse error's text instead of throwing it:
// broken link bodies are common in pasted text, and building the part before the fault and an
// exception per link are costly.
struct CheckingSax {
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }
  std::string error;
};

// JSON from a link body with the shared nesting limit; error gets the same text a thrown error
// would give the log. The text is checked first and the tree built only when it is sound.
json read_json_quietly(std::string_view text, std::string& error) {
  if (!json_depth_within(text, JSON_MAX_DEPTH)) {
    error = JSON_TOO_DEEP;
    return {};
  }
  CheckingSax check;
  json::sax_parse(text, &check);
  if (!check.error.empty()) {
    error = json_error_text(std::runtime_error(check.error));
    return {};
  }
  return json::parse(text, nullptr, false);
}

// The members of a VMess body, read flat when it is the usual flat object and as a tree otherwise;
// both give the same values.
class VmessBody {
 public:
  explicit VmessBody(FlatObject flat) : flat_(std::move(flat)), is_flat_(true) {}
  explicit VmessBody(json tree) : tree_(std::move(tree)) {}

  bool is_object() const { return is_flat_ || tree_.is_object(); }

  // The cleaned text of a member, "" when absent; scratch holds it when it is not in the body as
  // written.
  std::string_view text(const CodeKey& key, std::string& scratch) const {
    if (!is_flat_) {
      auto it = tree_.find(key.text);
      if (it == tree_.end()) return {};
      scratch = _clean(*it);
      return scratch;
    }
    const FlatMember* m = flat_.find(key);
    if (!m) return {};
    switch (m->kind) {
      case FlatMember::Kind::text:
        return trim_view(flat_.text(*m));
      case FlatMember::Kind::integer:
        if (m->integer == 0) return {};
        scratch = std::to_string(m->integer);
        return scratch;
      case FlatMember::Kind::truth:
        return m->truth ? "True" : "";
      case FlatMember::Kind::null:
        break;
    }
    return {};
  }

  // The whole-number value of a member; present tells whether the member is there at all.
  std::optional<long long> whole(const CodeKey& key, bool& present) const {
    if (!is_flat_) {
      auto it = tree_.find(key.text);
      present = it != tree_.end();
      return present ? whole_number(*it) : std::nullopt;
    }
    const FlatMember* m = flat_.find(key);
    present = m != nullptr;
    if (!m) return std::nullopt;
    if (m->kind == FlatMember::Kind::integer) return m->integer;
    if (m->kind == FlatMember::Kind::text) return whole_number_text(flat_.text(*m));
    return std::nullopt;
  }

 private:
  FlatObject flat_;
  json tree_;
  bool is_flat_ = false;
};

template <class Out>
bool read_vmess(std::string_view link, Out& rec) {
  std::string_view body = link.substr(8);
  body = body.substr(0, body.find('#'));
  DecodedBody body_text;
  std::string& decoded = body_text.text();
  if (!base64_decode_link(trim_view(body), decoded, &refusal())) {
    log_refusal("Разбор vmess-ссылки не удался: ", refusal());
    return false;
  }
  if (!utf8_valid(decoded)) decoded = utf8_drop_invalid(decoded);
  std::optional<VmessBody> read;
  FlatCut cut = FlatCut::none;
  if (auto flat = read_flat_object(decoded, &cut)) {
    read.emplace(std::move(*flat));
  } else if (cut != FlatCut::none) {
    // A body cut short, the usual fault of a pasted link: the message the full reader would give.
    flat_cut_error(decoded, cut, refusal());
    log_refusal("Разбор vmess-ссылки не удался: ", refusal());
    return false;
  } else {
    std::string json_error;
    json tree = read_json_quietly(decoded, json_error);
    if (!json_error.empty()) {
      log_line("Разбор vmess-ссылки не удался: " + json_error);
      return false;
    }
    read.emplace(std::move(tree));
  }
  const VmessBody& obj = *read;
  if (!obj.is_object()) return false;
  std::string host_s, id_s;
  std::string_view host = obj.text("add", host_s);
  std::string_view id = obj.text("id", id_s);
  if (host.empty() || !uuid_matches(id)) return false;

  bool has_port = false;
  auto port_value = obj.whole("port", has_port);
  int port = (!has_port || !port_value || *port_value <= 0 || *port_value > 65535)
                 ? 443
                 : static_cast<int>(*port_value);
  bool has_aid = false;
  long long aid = obj.whole("aid", has_aid).value_or(0);
  if (aid < 0) aid = 0;
  std::string net_s, tls_s, sni_s, host_header_s, path_s, ps_s, fp_s, alpn_s, type_s, scy_s;
  std::string_view net = obj.text("net", net_s);
  const std::string tls = to_lower_unicode(obj.text("tls", tls_s));
  std::string_view sni = obj.text("sni", sni_s);
  std::string_view http_host = obj.text("host", host_header_s);
  std::string_view path = obj.text("path", path_s);
  std::string_view ps = obj.text("ps", ps_s);

  if (ps.empty()) {
    rec.text(Key::name, "VMess ", host);
  } else {
    rec.text(Key::name, ps);
  }
  rec.text(Key::ip, host);
  rec.number(Key::port, port);
  rec.text(Key::id, id);
  rec.text(Key::proto, "vmess");
  rec.number(Key::alterId, aid);
  rec.text(Key::sni, sni.empty() ? http_host : sni);
  rec.text(Key::fp, or_default(obj.text("fp", fp_s), "chrome"));
  rec.text(Key::type, or_default(net, "tcp"));
  rec.text(Key::security, (tls == "tls" || tls == "reality") ? "tls" : "none");
  rec.text(Key::host, http_host);
  rec.text(Key::path, path);
  rec.text(Key::serviceName, net == "grpc" ? path : std::string_view());
  rec.text(Key::alpn, obj.text("alpn", alpn_s));
  // "type" is the header of a tcp or kcp transport; other transports have none.
  if (net.empty() || net == "tcp" || net == "raw" || net == "kcp")
    optional_text(rec, Key::headerType, header_type(obj.text("type", type_s)));
  optional_text(rec, Key::cipher, obj.text("scy", scy_s));
  // An mKCP node's seed travels in "path", the only member the format has for it.
  if (net == "kcp") optional_text(rec, Key::seed, path);
  return true;
}

template <class Out>
bool read_trojan(std::string_view link, Out& rec) {
  LinkUrl url_parts;
  const LinkUrl* url = &url_parts;
  if (!read_link_url(link, url_parts, refusal())) {
    log_refusal("Разбор trojan-ссылки не удался: ", refusal());
    return false;
  }
  const std::string password = trim_ws(percent_decode(url->username));
  if (url->host.empty() || password.empty()) return false;
  LinkQuery q(url->query);
  std::string_view sni = q.get("sni");
  if (sni.empty()) sni = q.get("peer");

  password_fields(rec, *url, "Trojan ", password, "trojan");
  rec.text(Key::sni, sni);
  rec.text(Key::fp, or_default(q.get("fp"), "chrome"));
  rec.text(Key::type, or_default(q.get("type"), "tcp"));
  rec.text(Key::security, or_default(q.get("security"), "tls"));
  rec.text(Key::host, q.get("host"));
  rec.decoded_text(Key::path, q.get("path"));
  rec.text(Key::serviceName, q.get("servicename"));
  rec.text(Key::alpn, q.get("alpn"));
  // A REALITY server cannot be reached without its key and short id.
  optional_text(rec, Key::pbk, q.get("pbk"));
  optional_text(rec, Key::sid, q.get("sid"));
  optional_text(rec, Key::spiderX, q.get("spx"));
  optional_text(rec, Key::headerType, header_type(q.get("headertype")));
  optional_text(rec, Key::seed, q.get("seed"));
  return true;
}

template <class Out>
bool read_shadowsocks(std::string_view link, Out& rec) {
  std::string_view after = link.substr(5);
  std::string_view name_part;
  if (auto hash = after.find('#'); hash != std::string_view::npos) {
    name_part = after.substr(hash + 1);
    after = after.substr(0, hash);
  }
  // The link as a URL without its name: as written, or with the older form's Base64 decoded.
  std::string_view ss_link = link.substr(0, 5 + after.size());
  std::string decoded_link;

  // Older form: the whole "method:password@host:port" is Base64.
  std::string_view before_query = after.substr(0, after.find('?'));
  if (before_query.find('@') == std::string_view::npos) {
    auto bytes = base64_decode_link(before_query, &refusal());
    if (!bytes) {
      log_refusal("Разбор shadowsocks-ссылки не удался: ", refusal());
      return false;
    }
    std::string decoded = utf8_drop_invalid(*bytes);
    if (decoded.find('@') != std::string::npos) {
      decoded_link = "ss://" + decoded;
      ss_link = decoded_link;
    }
  }

  LinkUrl url_parts;
  const LinkUrl* url = &url_parts;
  if (!read_link_url(ss_link, url_parts, refusal())) {
    log_refusal("Разбор shadowsocks-ссылки не удался: ", refusal());
    return false;
  }
  if (url->host.empty()) return false;

  // "method:password", written out or in Base64; the usual user-info needs no copy to be read.
  std::string info_text;
  std::string_view info = url->userinfo;
  if (info.find('%') != std::string_view::npos || !utf8_valid(info)) {
    info_text = percent_decode(info);
    info = info_text;
  }
  info = trim_view(info);
  std::string decoded_info;
  if (info.find(':') == std::string_view::npos && base64_decode_link(info, decoded_info)) {
    if (!utf8_valid(decoded_info)) decoded_info = utf8_drop_invalid(decoded_info);
    info = decoded_info;
  }
  std::string_view method;
  std::string_view password = info;
  if (auto colon = info.find(':'); colon != std::string_view::npos && colon + 1 < info.size()) {
    method = info.substr(0, colon);
    password = info.substr(colon + 1);
  }
  if (password.empty()) return false;

  if (name_part.empty()) {
    rec.text(Key::name, "SS ", url->host);
  } else {
    rec.decoded_text(Key::name, name_part);
  }
  rec.text(Key::ip, url->host);
  rec.number(Key::port, url->port ? url->port : 8388);
  rec.text(Key::id, password);
  rec.text(Key::password, password);
  rec.text(Key::method, or_default(method, "aes-256-gcm"));
  rec.text(Key::proto, "shadowsocks");
  rec.text(Key::type, "tcp");
  rec.text(Key::security, "none");
  // "plugin=NAME;OPTIONS": the server speaks through that plugin and is unreachable without it.
  if (auto q = after.find('?'); q != std::string_view::npos) {
    LinkQuery query(after.substr(q + 1));
    std::string_view plugin = trim_view(query.get("plugin"));
    const auto semicolon = plugin.find(';');
    optional_text(rec, Key::plugin, trim_view(plugin.substr(0, semicolon)));
    if (semicolon != std::string_view::npos)
      optional_text(rec, Key::plugin_opts, plugin.substr(semicolon + 1));
  }
  return true;
}

bool link_switch_on(std::string_view value) {
  std::string t = to_lower_unicode(trim_view(value));
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

// Items "N" or "N-M" of ports 1-65535 joined by commas, such as "443,5000-6000"; the first port,
// or 0 when the text is not such a list.
int first_of_port_list(std::string_view text) {
  int first = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    long bounds[2] = {0, 0};
    std::string_view parts[2] = {item.substr(0, dash),
                                 dash == std::string_view::npos ? item : item.substr(dash + 1)};
    for (int i = 0; i < 2; ++i) {
      if (parts[i].empty() || parts[i].size() > 5) return 0;
      for (char c : parts[i]) {
        if (c < '0' || c > '9') return 0;
        bounds[i] = bounds[i] * 10 + (c - '0');
      }
      if (bounds[i] < 1 || bounds[i] > 65535) return 0;
    }
    if (bounds[0] > bounds[1]) return 0;
    if (!first) first = static_cast<int>(bounds[0]);
    start = comma + 1;
  }
  return first;
}

// A server that hops between ports names them in the authority ("host:443,5000-6000"). The link
// is read with its first port in their place; ports gets the list as written.
std::string_view cut_port_list(std::string_view link, std::string& rewritten, std::string_view& ports) {
  const std::size_t sep = link.find("://");
  if (sep == std::string_view::npos) return link;
  const std::size_t start = sep + 3;
  const std::size_t end = std::min(link.find_first_of("/?#", start), link.size());
  const std::string_view authority = link.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  const std::size_t host_at = at == std::string_view::npos ? 0 : at + 1;
  const std::size_t bracket = authority.find(']', host_at);
  const std::size_t colon = authority.find(':', bracket == std::string_view::npos ? host_at : bracket);
  if (colon == std::string_view::npos) return link;
  const std::string_view list = authority.substr(colon + 1);
  if (list.find_first_of(",-") == std::string_view::npos) return link;
  const int first = first_of_port_list(list);
  if (!first) return link;  // the URL reading reports the port as it is
  ports = list;
  rewritten.assign(link.substr(0, start + colon + 1)).append(std::to_string(first)).append(link.substr(end));
  return rewritten;
}

// The fields are the ones the sing-box import gives a Hysteria2 node, so both read alike.
template <class Out>
bool read_hysteria2(std::string_view whole_link, Out& rec) {
  std::string rewritten;
  std::string_view ports;
  const std::string_view link = cut_port_list(whole_link, rewritten, ports);
  LinkUrl url_parts;
  const LinkUrl* url = &url_parts;
  if (!read_link_url(link, url_parts, refusal())) {
    log_refusal("Разбор hysteria2-ссылки не удался: ", refusal());
    return false;
  }
  // The whole user-info: a password may hold a ":" written out.
  const std::string password = trim_ws(percent_decode(url->userinfo));
  if (url->host.empty() || password.empty()) return false;
  LinkQuery q(url->query);
  std::string_view obfs_password = q.get("obfs-password");
  std::string_view obfs =
      obfs_password.empty() ? std::string_view() : or_default(q.get("obfs"), "salamander");

  password_fields(rec, *url, "Hysteria2 ", password, "hysteria2");
  rec.text(Key::sni, q.get("sni"));
  rec.text(Key::obfs, obfs);
  rec.text(Key::obfs_password, obfs_password);
  rec.flag(Key::insecure, link_switch_on(q.get("insecure")));
  rec.text(Key::alpn, q.get("alpn"));
  optional_text(rec, Key::ports, ports);
  optional_text(rec, Key::pinSHA256, q.get("pinsha256"));
  return true;
}

// Reads a link into out; false when it gives no node.
template <class Out>
bool read_link(std::string_view uri, Out& out) {
  std::string_view link = trim_view(uri);
  // Every text of a node must be valid UTF-8, or the data file could not be written.
  std::string repaired;
  if (!utf8_valid(link)) {
    repaired = utf8_replace_invalid(link);
    link = repaired;
  }
  try {
    if (starts_with_nocase(link, "vmess://")) return read_vmess(link, out);
    if (starts_with_nocase(link, "ss://")) return read_shadowsocks(link, out);
    if (starts_with_nocase(link, "trojan://")) return read_trojan(link, out);
    if (starts_with_nocase(link, "vless://")) return read_vless(link, out);
    if (starts_with_nocase(link, "hysteria2://") || starts_with_nocase(link, "hy2://"))
      return read_hysteria2(link, out);
  } catch (const std::exception& e) {
    // A reader must never stop an import; anything unforeseen counts as a broken link.
    log_line("Разбор ссылки не удался: " + json_error_text(e));
  }
  return false;
}

}  // namespace

std::optional<LinkRecord> read_link_record(std::string_view uri) {
  // Room for the texts, which are at most the link's plus the defaults, and each field's head:
  // a record that grows copies itself.
  LinkRecord rec(trim_view(uri).size() + 160);
  if (!read_link(uri, rec)) return std::nullopt;
  return rec;
}

std::optional<ServerNode> parse_vless_uri(std::string_view uri) {
  auto record = read_link_record(uri);
  if (!record) return std::nullopt;
  return std::move(*record).node();
}

}  // namespace korvi::nodes
